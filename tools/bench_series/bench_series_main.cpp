// qarvel-bench-series [width height]
//
// In a fresh user profile (study database from the schema, image store)
// measures and prints:
// - selecting a study of 4 series / 200 images: the series grid with one
//   preview per series (goal: under 100 ms), mean of 20;
// - selecting a series of 200 images: the image grid (goal: under 50 ms),
//   mean of 20;
// - deleting a study of 200 full-size images, rows and files (goal: under 1 s);
// - merging 2 studies of 8 full-size mammograms each, through the window, next
//   to cp of the same files plus dcmodify of each copy (goal: under 3 times
//   that); how often the progress bar moved and the longest time the window
//   did not answer its event loop.
// Full size is 3328 x 4096 pixels of 16 bits unless given. Runs on the
// offscreen platform unless another is set.
#include <DicomFixtureBuilder.h>
#include <MergeMode.h>
#include <PatNavForm.h>
#include <PatientManagerForm.h>
#include <PatientManagerWiring.h>
#include <PatientOpener.h>
#include <StoreDeletion.h>
#include <StudyListModel.h>
#include <cPatientItems.h>

#include <AppState.h>
#include <DbConnection.h>
#include <DicomData.h>
#include <MessageService.h>
#include <ProgramFolder.h>
#include <StudyDatabase.h>
#include <ViewportForm.h>
#include <cUser.h>

#include "BenchCommandLine.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QItemSelectionModel>
#include <QProcess>
#include <QProgressBar>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Message service for an unattended run: every Yes/No question is answered Yes without being
// printed, every other message is printed and answered Ok, and no dialog is ever shown, because
// execDialog returns Accepted at once instead of running the dialog.
class AnsweringService : public MessageService
{
public:
    MessageResult showMessage(const QString &text, MessageIcon, MessageButtons buttons, const QString &) override
    {
        if (buttons == MessageButtons::YesNo)
            return MessageResult::Yes;
        std::printf("message: %s\n", qPrintable(text));
        return MessageResult::Ok;
    }
    int execDialog(QDialog &) override { return QDialog::Accepted; }
};

// Elapsed time in milliseconds at nanosecond resolution; for example, 2 345 678 ns gives 2.345678.
double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// The profile path must end in '/', because images() appends "images/" to it directly; main builds
// it as "<temp>/profile/".
struct Store
{
    QString profile;
    QString images() const { return profile + QStringLiteral("images/"); }
};

// Gender is always 'F'. The returned value is used as the patient's key for addStudy.
qint64 addPatient(DbConnection &db, const QString &id, const QString &name)
{
    return db.Insert(QStringLiteral("INSERT INTO tblPatients (PatientID, WholeName, Gender) VALUES (?, ?, 'F')"),
                     {id, name});
}

// The study date goes through ToDbDateTime, the same conversion the image times use.
qint64 addStudy(DbConnection &db, qint64 patient, const QString &uid, const QDate &date)
{
    return db.Insert(QStringLiteral("INSERT INTO tblStudies (tblPatientsID, StudyUID, StudyDate) VALUES (?, ?, ?)"),
                     {patient, uid, ToDbDateTime(date)});
}

// A series of `images` rows; when `file` is given, each image's file is a copy of it.
void addSeries(DbConnection &db, const Store &store, qint64 study, const QString &studyUid, const QString &seriesUid,
               int number, int images, const QString &file = QString())
{
    // Views cycle by i % 4, and numbering starts at 1: image 1 is L CC, 2 is R MLO, 3 is L MLO, 4
    // is R CC, then the cycle repeats.
    static const char *const views[4][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
    // The series' preview instance is its first image, whose UID (seriesUid + ".1") is exactly the
    // one the loop below gives image 1.
    const QString preview = seriesUid + QStringLiteral(".1");
    const qint64 series = db.Insert(QStringLiteral("INSERT INTO tblSeries (tblStudiesID, SeriesUID, SeriesNumber, "
                                                   "Modality, PreviewInstanceUID) VALUES (?, ?, ?, 'MG', ?)"),
                                    {study, seriesUid, number, preview});
    // One grey 77 x 100 JPEG per series, named after the preview UID, lies in the study's folder
    // whether or not any image files are copied.
    QDir().mkpath(store.images() + studyUid);
    QImage picture(77, 100, QImage::Format_Grayscale8);
    picture.fill(128);
    picture.save(store.images() + studyUid + QLatin1Char('/') + preview + QStringLiteral(".jpg"), "JPG", 90);
    for (int i = 1; i <= images; ++i) {
        const QString uid = seriesUid + QLatin1Char('.') + QString::number(i);
        // ImageTime has the fixed date 1899-12-30 and 09:00 plus i seconds, so the time order
        // follows ImageNumber; image 200 is at 09:03:20.
        db.Insert(QStringLiteral("INSERT INTO tblImages (tblSeriesID, ImageNumber, ImageUID, Laterality, ViewPosition, "
                                 "ImageTime) VALUES (?, ?, ?, ?, ?, ?)"),
                  {series, i, uid, QString::fromLatin1(views[i % 4][0]), QString::fromLatin1(views[i % 4][1]),
                   ToDbDateTime(QDate(1899, 12, 30), QTime(9, 0).addSecs(i))});
        // Without a file only rows and the preview exist. With one, every image is a full copy, so
        // 200 images cost 200 times the file's size on disk.
        if (!file.isEmpty())
            QFile::copy(file, store.images() + studyUid + QLatin1Char('/') + uid + QStringLiteral(".dcm"));
    }
}

// The model's rows are numbered from 1. The result is 0 when no row has the UID, and callers
// subtract 1 where a view index is needed.
int rowOf(const PatientManagerForm &form, const QString &studyUid)
{
    for (int r = 1; r <= form.StudyModel().Rows(); ++r)
        if (form.StudyModel().Row(r).studyUid == studyUid)
            return r;
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The platform must be set before QApplication is constructed. A value already in the
    // environment is left as it is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times the series and image grids of the patient manager, deleting a study of 200 full-size images and "
        "merging two studies next to cp and dcmodify."));
    line.AddPositional(QStringLiteral("width"), QStringLiteral("Image width (default 3328; give both or neither)."),
                       QStringLiteral("[width"));
    line.AddPositional(QStringLiteral("height"), QStringLiteral("Image height (default 4096)."),
                       QStringLiteral("height]"));
    line.Process(app.arguments());
    // Exactly zero or two positionals are accepted; one alone would give a width without its
    // height.
    if (line.Positional().size() == 1 || line.Positional().size() > 2)
        line.Fail(QStringLiteral("give both width and height, or neither"));
    // The last argument is the least value accepted, so both sides are at least 1 pixel.
    const int width = line.PositionalNumber(0, 3328, 1);
    const int height = line.PositionalNumber(1, 4096, 1);
    dicom::InitialiseDicomToolkit();
    // The answering service is installed before the patient manager, so every message from then on
    // goes through it.
    SetMessageService(std::make_unique<AnsweringService>());
    InstallPatientManager();

    QTemporaryDir dir;
    // The program folder points into the temporary directory and is cleared again before main
    // returns.
    SetProgramFolderForTesting(dir.path() + QLatin1Char('/'));
    Store store{dir.path() + QStringLiteral("/profile/")};
    QDir().mkpath(store.images());
    // The study database is written from the schema template into the profile; the connection and
    // the current user both point at that profile.
    StudyDatabase::WriteTemplate(store.profile + QStringLiteral("qarveldat.mdb"));
    gDbConnection = std::make_unique<DbConnection>();
    gDbConnection->SetDatabasePath(store.profile + QStringLiteral("qarveldat.mdb"));
    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->SetUserDir(store.profile);
    DbConnection &db = *gDbConnection;

    std::printf("preparing %dx%d images ...\n", width, height);
    const QString full = dir.path() + QStringLiteral("/full.dcm");
    // A single file is made at the chosen size with 12 of 16 bits stored. Every image file of
    // studies 1.5.3, 1.5.4 and 1.5.5 is a copy of it, and its patient matches P2.
    fixtures::DicomFixtureBuilder().patient(QStringLiteral("P2"), QStringLiteral("BETA^BEA")).size(width, height)
        .bitsStored(12).write(full);

    {
        // All rows go in under one transaction, committed once. P1 gets three studies: 1.5.1 with
        // 4 series of 50 rows and no files, 1.5.2 with 200 rows and no files, and 1.5.3 with 200
        // copied files to delete. P2 gets 1.5.4 and 1.5.5, dated 2024 and 2025, with 8 copied
        // files each.
        DbTransaction transaction(db);
        const qint64 shown = addPatient(db, QStringLiteral("P1"), QStringLiteral("ALPHA^ANN"));
        const qint64 grids = addStudy(db, shown, QStringLiteral("1.5.1"), QDate(2024, 1, 1));
        for (int s = 1; s <= 4; ++s)
            addSeries(db, store, grids, QStringLiteral("1.5.1"), QStringLiteral("1.5.1.%1").arg(s), s, 50);
        const qint64 oneSeries = addStudy(db, shown, QStringLiteral("1.5.2"), QDate(2023, 1, 1));
        addSeries(db, store, oneSeries, QStringLiteral("1.5.2"), QStringLiteral("1.5.2.1"), 1, 200);
        const qint64 doomed = addStudy(db, shown, QStringLiteral("1.5.3"), QDate(2022, 1, 1));
        addSeries(db, store, doomed, QStringLiteral("1.5.3"), QStringLiteral("1.5.3.1"), 1, 200, full);
        const qint64 clicked = addPatient(db, QStringLiteral("P2"), QStringLiteral("BETA^BEA"));
        for (int s = 4; s <= 5; ++s) {
            const QString uid = QStringLiteral("1.5.%1").arg(s);
            addSeries(db, store, addStudy(db, clicked, uid, QDate(2020 + s, 1, 1)), uid, uid + QStringLiteral(".1"),
                      1, 8, full);
        }
        transaction.Commit();
    }

    // The form is shown and the study list filled before any timing, so the first layout and paint
    // fall outside the timed loops.
    PatientManagerForm form;
    form.resize(1280, 800);
    form.show();
    form.UpdateStudyList(true);
    app.processEvents();

    QElapsedTimer timer;
    const int gridStudy = rowOf(form, QStringLiteral("1.5.1")), otherStudy = rowOf(form, QStringLiteral("1.5.2"));
    double seriesTotal = 0;
    // Each pass times only the selection of 1.5.1 plus one round of events, then switches to 1.5.2
    // untimed, so every timed selection is a change of study.
    for (int k = 0; k < 20; ++k) {
        timer.start();
        form.lvStudies_SelectionChange(gridStudy, 1);
        app.processEvents();   // painted once
        seriesTotal += ms(timer);
        form.lvStudies_SelectionChange(otherStudy, 1);
    }
    // Selecting the grid study once more makes PreviewCount report its previews rather than those
    // of 1.5.2.
    form.lvStudies_SelectionChange(gridStudy, 1);
    std::printf("series grid, 4 series / 200 images, with previews: %.2f ms (goal < 100 ms); %d previews shown\n",
                seriesTotal / 20, form.PreviewCount());

    form.lvStudies_SelectionChange(otherStudy, 1);
    double imageTotal = 0;
    for (int k = 0; k < 20; ++k) {
        timer.start();
        // The same first series of 1.5.2 is selected all 20 times, with no switch away in between.
        form.lvSeries_SelectionChange(1, 1);
        app.processEvents();
        imageTotal += ms(timer);
    }
    std::printf("image grid, 200 images: %.2f ms (goal < 50 ms); %d rows\n", imageTotal / 20,
                form.lvImages()->rowCount());

    // View indexes count from 0, hence doomedRow - 1. The row is selected through the selection
    // model so that btnDelete_Click acts on it.
    const int doomedRow = rowOf(form, QStringLiteral("1.5.3"));
    form.lvStudies()->selectionModel()->select(form.lvStudies()->model()->index(doomedRow - 1, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    timer.start();
    // The timed delete does not include WaitForDeletedFiles; that wait is measured on its own as
    // purgeMs.
    form.btnDelete_Click(0);
    const double deleteMs = ms(timer);
    timer.start();
    WaitForDeletedFiles();
    const double purgeMs = ms(timer);
    std::printf("deleting a study of 200 full-size images: %.1f ms (goal < 1000 ms); folder left: %s; "
                "the file system then freed their blocks on a worker in %.1f ms\n",
                deleteMs, QDir(store.images() + QStringLiteral("1.5.3")).exists() ? "yes" : "no", purgeMs);

    // cp of the 16 files, then dcmodify of each copy.
    const QString side = dir.path() + QStringLiteral("/side/");
    QDir().mkpath(side);
    QStringList originals;
    for (const char *study : {"1.5.4", "1.5.5"})
        for (int i = 1; i <= 8; ++i)
            originals << store.images() + QLatin1String(study) + QLatin1Char('/') + QLatin1String(study) +
                             QStringLiteral(".1.%1.dcm").arg(i);
    timer.start();
    // The baseline is one cp of all 16 files, then one dcmodify per copy. Each dcmodify sets P1's
    // name, ID and sex, empties the birth date and, with -nb, keeps no backup. Exit codes are not
    // checked.
    QProcess::execute(QStringLiteral("cp"), QStringList(originals) << side);
    for (const QString &path : originals) {
        QProcess::execute(QStringLiteral("dcmodify"),
                          {QStringLiteral("-nb"), QStringLiteral("-m"), QStringLiteral("(0010,0010)=ALPHA^ANN"),
                           QStringLiteral("-m"), QStringLiteral("(0010,0020)=P1"), QStringLiteral("-m"),
                           QStringLiteral("(0010,0030)="), QStringLiteral("-m"), QStringLiteral("(0010,0040)=F"),
                           side + QFileInfo(path).fileName()});
    }
    const double toolsMs = ms(timer);

    // The merge through the window: the viewer shows P1, PM+ is on, the
    // reader double-clicks a study of P2.
    OpenPatientInViewer(QStringLiteral("P1"), QStringLiteral("ALPHA ANN"), db);
    SetMergeMode(true);
    int moves = 0, last = -1;
    double longestStall = 0;
    timer.start();
    // Double-clicking the row of 1.5.4 in column 2 starts the merge; the loop below runs until
    // MergeRunning turns false.
    form.lvStudies_DblClick(rowOf(form, QStringLiteral("1.5.4")), 2);
    QElapsedTimer tick;
    tick.start();
    while (form.MergeRunning()) {
        // Each call handles events for at most 5 ms. The gap between two passes is taken as a
        // stall, and the longest gap is kept.
        app.processEvents(QEventLoop::AllEvents, 5);
        longestStall = std::max(longestStall, ms(tick));
        tick.start();
        // A move is counted whenever the bar's value differs from the last one seen; because last
        // starts at -1, the first value seen counts as a move.
        if (form.pbMerge()->value() != last) {
            last = form.pbMerge()->value();
            ++moves;
        }
    }
    const double mergeMs = ms(timer);
    // P1's study count after the merge: 3 before it, plus whatever the merge moved over.
    const int merged = db.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblStudies JOIN tblPatients ON tblPatients.ID = "
                                                "tblStudies.tblPatientsID WHERE tblPatients.PatientID = 'P1'"))
                           ->toInt();
    std::printf("cp + dcmodify of 16 full-size images: %.1f ms\n", toolsMs);
    std::printf("merge of 2 studies / 16 full-size images: %.1f ms = %.2f x cp + dcmodify (goal < 3x); "
                "progress bar moved %d times; longest stall of the window %.1f ms; studies of P1 now %d\n",
                mergeMs, mergeMs / toolsMs, moves, longestStall, merged);

    // Teardown runs in this order: the form is hidden, the patients are released, the viewport is
    // unloaded if loaded and deferred deletes are flushed. Only then are the database, the user
    // and the program folder released, before the temporary directory is removed on return.
    form.hide();
    gPatients.reset();
    if (ViewportFormLoaded())
        DefaultViewportForm().Unload();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    gDbConnection.reset();
    gCurrentUser.reset();
    SetProgramFolderForTesting(QString());
    return 0;
}
