// qarvel-bench-patients [studies] [images]
//
// Fills a study database with `studies` studies (default 20 000; one MG
// series each, every tenth with a second US series) and one patient with
// `images` images (default 200) over four studies, then prints:
// - the study list's first, forced fill (all rows in the model, the count
//   shown, the first screen drawn) next to the sqlite3 program running the
//   same query on a copy of the file, three rounds (goal: at most 2x);
// - a poll that finds no change (goal: under 5 ms), as the mean of 1000;
// - 20 polls that each list one new study among them all (goal: the
//   slowest under 20 ms), with the registrar's record of changed studies,
//   and without it (a database not yet upgraded is read whole), the
//   reader's selection kept;
// - opening the 200-image patient, up to patient bar and strips (goal: under
//   200 ms), for the first opening and for opening it again.
// Runs on the offscreen platform unless another is set.
#include <PatNavForm.h>
#include <PatientManagerForm.h>
#include <PatientManagerWiring.h>
#include <PatientOpener.h>
#include <StudyList.h>
#include <StudyListModel.h>
#include <ImagePool.h>
#include <ViewsForm.h>
#include <cPatientItems.h>

#include <DbConnection.h>
#include <ProgramFolder.h>
#include <StudyDatabase.h>
#include <ViewportForm.h>

#include "BenchCommandLine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double elapsedMs(QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

void fillStore(DbConnection &db, int studies, int images)
{
    DbTransaction transaction(db);
    const QString insertPatient = QStringLiteral(
        "INSERT INTO tblPatients (PatientID, LastName, FirstName, WholeName) VALUES (?, ?, ?, ?)");
    const QString insertStudy = QStringLiteral(
        "INSERT INTO tblStudies (tblPatientsID, StudyDate, StudyUID, StudyDescription, AccessionNumber, RefPhyName) "
        "VALUES (?, ?, ?, 'Screening', ?, 'WHO^DR')");
    const QString insertSeries = QStringLiteral(
        "INSERT INTO tblSeries (tblStudiesID, SeriesUID, Modality) VALUES (?, ?, ?)");
    const QString insertImage = QStringLiteral(
        "INSERT INTO tblImages (tblSeriesID, ImageNumber, ImageUID, Laterality, ImageTime, ViewPosition) "
        "VALUES (?, ?, ?, ?, ?, ?)");
    qint64 patientId = 0;
    for (int s = 0; s < studies; ++s) {
        if (s % 4 == 0) {
            const QString last = QStringLiteral("PATIENT%1").arg(s / 4, 5, 10, QLatin1Char('0'));
            patientId = db.Insert(insertPatient, {QStringLiteral("P%1").arg(s / 4), last, QStringLiteral("ANN"),
                                                  last + QStringLiteral("^ANN")});
        }
        const QDate date = QDate(2000, 1, 1).addDays(s % 9000);
        const qint64 studyId = db.Insert(insertStudy, {patientId, ToDbDateTime(date), QStringLiteral("1.2.9.%1").arg(s),
                                                       QStringLiteral("A%1").arg(s)});
        db.Insert(insertSeries, {studyId, QStringLiteral("1.2.9.%1.1").arg(s), QStringLiteral("MG")});
        if (s % 10 == 0)
            db.Insert(insertSeries, {studyId, QStringLiteral("1.2.9.%1.2").arg(s), QStringLiteral("US")});
    }
    // The patient of many images: four studies, images spread over them.
    const qint64 big = db.Insert(insertPatient, {QStringLiteral("BIG-1"), QStringLiteral("BIG"),
                                                 QStringLiteral("IMAGES"), QStringLiteral("BIG^IMAGES")});
    static const char *const views[4][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
    for (int st = 0; st < 4; ++st) {
        const qint64 studyId = db.Insert(insertStudy, {big, ToDbDateTime(QDate(2021 + st, 3, 1)),
                                                       QStringLiteral("1.2.8.%1").arg(st), QStringLiteral("B%1").arg(st)});
        const qint64 seriesId = db.Insert(insertSeries, {studyId, QStringLiteral("1.2.8.%1.1").arg(st), QStringLiteral("MG")});
        for (int i = st; i < images; i += 4) {
            db.Insert(insertImage, {seriesId, i + 1, QStringLiteral("1.2.8.%1.1.%2").arg(st).arg(i),
                                    QString::fromLatin1(views[i % 4][0]), ToDbDateTime(QDate(1899, 12, 30), QTime(8, 0).addSecs(i)),
                                    QString::fromLatin1(views[i % 4][1])});
        }
    }
    transaction.Commit();
}

// The record of changed studies, added when the schema has none yet.
void ensureChangeRecord(DbConnection &db)
{
    auto has = [&db](const char *table) {
        return db.Scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = 'ChangeSerial'"),
                         {QString::fromLatin1(table)})
                   ->toInt() > 0;
    };
    for (const char *table : {"tblUpdate", "tblStudies"})
        if (!has(table))
            db.ExecuteNonQuery(QStringLiteral("ALTER TABLE %1 ADD COLUMN ChangeSerial INTEGER NOT NULL DEFAULT 0")
                                   .arg(QLatin1String(table)));
    if (has("view_exams"))
        return;
    QString view = db.Scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'view_exams'"))->toString();
    view.insert(view.indexOf(QStringLiteral("FROM tblStudies")), QStringLiteral(", tblStudies.ChangeSerial AS ChangeSerial\n"));
    db.ExecuteNonQuery(QStringLiteral("DROP VIEW view_exams"));
    db.ExecuteNonQuery(view);
}

// One new study filed as the registrar files it: rows, change record, flag.
qint64 arrive(DbConnection &db, int n)
{
    DbTransaction transaction(db);
    const qint64 patient = db.Insert(QStringLiteral("INSERT INTO tblPatients (PatientID, WholeName) VALUES (?, ?)"),
                                     {QStringLiteral("NEW-%1").arg(n), QStringLiteral("NEW^ARRIVAL%1").arg(n)});
    const qint64 study = db.Insert(QStringLiteral("INSERT INTO tblStudies (tblPatientsID, StudyUID) VALUES (?, ?)"),
                                   {patient, QStringLiteral("1.2.7.%1").arg(n)});
    db.Insert(QStringLiteral("INSERT INTO tblSeries (tblStudiesID, SeriesUID, Modality) VALUES (?, ?, 'MG')"),
              {study, QStringLiteral("1.2.7.%1.1").arg(n)});
    db.ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 1"));
    if (db.Scalar(QStringLiteral("SELECT COUNT(*) FROM pragma_table_info('tblUpdate') WHERE name = 'ChangeSerial'"))
            ->toInt() > 0) {
        db.ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET ChangeSerial = ChangeSerial + 1"));
        db.ExecuteNonQuery(QStringLiteral("UPDATE tblStudies SET ChangeSerial = (SELECT ChangeSerial FROM tblUpdate) "
                                          "WHERE ID = ?"),
                           {study});
    }
    transaction.Commit();
    return study;
}

// A grid set up as the patient manager sets up lvStudies.
void setUpLikeTheWindow(QTableView &grid, StudyListModel &model)
{
    grid.setModel(&model);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    grid.setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid.setAlternatingRowColors(true);
    grid.setWordWrap(false);
    grid.verticalHeader()->hide();
    grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    for (int c = 0; c < StudyListModel::ColumnCount; ++c) {
        const int width = StudyListModel::Columns[c].width;
        if (width < 0)
            grid.setColumnHidden(c, true);
        else
            grid.setColumnWidth(c, width);
    }
    grid.resize(1200, 600);
}

// The study list as the window holds it: the model behind a shown grid.
struct ShownStudyList
{
    explicit ShownStudyList(DbConnection &db)
    {
        list.SetConnection(&db);
        setUpLikeTheWindow(grid, model);
        grid.show();
    }
    StudyListModel model;
    StudyList list{model};
    QTableView grid;
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Fills a study database and times the study list's first fill (against sqlite3 running the same query), "
        "its polls without and with one arrival, and opening a patient of many images into the viewer."));
    line.AddPositional(QStringLiteral("studies"), QStringLiteral("Studies in the database (default 20000)."),
                       QStringLiteral("[studies]"));
    line.AddPositional(QStringLiteral("images"), QStringLiteral("Images of the one large patient (default 200)."),
                       QStringLiteral("[images]"));
    line.Process(app.arguments());
    const int studies = line.PositionalNumber(0, 20000, 1);
    const int images = line.PositionalNumber(1, 200, 4);

    QTemporaryDir dir;
    SetProgramFolderForTesting(dir.path());
    const QString path = dir.path() + QStringLiteral("/qarveldat.mdb");
    StudyDatabase::WriteTemplate(path);
    DbConnection db;
    db.SetDatabasePath(path);
    db.Open();
    QElapsedTimer timer;
    timer.start();
    fillStore(db, studies, images);
    std::printf("store: %d studies and a patient of %d images written in %.0f ms\n", studies, images, elapsedMs(timer));

    // The same query on a copy of the file by the sqlite3 program, its rows
    // written to /dev/null.
    const QString query = QStringLiteral(
        "SELECT ID, WholeName, Modality, PatientID, StudyDate, StudyDescription, StudyUID, AccessionNumber, "
        "RefPhyName, FKeyStatusID FROM view_exams ORDER BY WholeName, Modality, StudyDate, StudyTime;");
    db.ExecuteNonQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    const QString copy = dir.path() + QStringLiteral("/copy.mdb");
    QFile::copy(path, copy);
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    auto sqliteMs = [&]() -> double {
        if (sqlite3.isEmpty())
            return 0.0;
        QProcess process;
        process.setStandardOutputFile(QProcess::nullDevice());
        timer.restart();
        process.start(sqlite3, {copy, query});
        process.waitForFinished(60000);
        return elapsedMs(timer);
    };
    sqliteMs();   // the copy into the page cache

    // The list as the window holds it: the model behind a shown grid, with
    // the count of rows shown as the window shows it; a new model each round,
    // so that every round is a first fill.
    for (int round = 1; round <= 3; ++round) {
        const double reference = sqliteMs();
        ShownStudyList shown(db);
        auto &[model, list, grid] = shown;
        QApplication::processEvents();
        timer.restart();
        list.UpdateStudyList(true);
        const double read = elapsedMs(timer);
        grid.setWindowTitle(QStringLiteral("%1 studies").arg(model.Rows()));
        grid.repaint();
        const double fill = elapsedMs(timer);
        if (sqlite3.isEmpty())
            std::printf("first fill, round %d: %d rows in %.1f ms; sqlite3 not found (Debian package sqlite3)\n",
                        round, model.Rows(), fill);
        else
            std::printf("first fill, round %d: %d rows in %.1f ms (%.1f ms to the model, the rest drawing), sqlite3 "
                        "the same query %.1f ms = %.2f x (goal <= 2)\n",
                        round, model.Rows(), fill, read, reference, fill / reference);
    }
    std::fflush(stdout);

    ShownStudyList shown(db);
    auto &[model, list, grid] = shown;
    list.UpdateStudyList(true);
    QApplication::processEvents();

    constexpr int kPolls = 1000;
    db.ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 0"));
    std::vector<double> polls;
    for (int k = 0; k < kPolls; ++k) {
        timer.restart();
        list.UpdateStudyList(false);
        polls.push_back(elapsedMs(timer));
    }
    std::sort(polls.begin(), polls.end());
    double sum = 0;
    for (double p : polls)
        sum += p;
    std::printf("poll without change: mean %.3f ms, median %.3f ms, max %.3f ms over %d (goal < 5 ms)\n",
                sum / kPolls, polls[kPolls / 2], polls.back(), kPolls);

    // Arrivals while the reader has a row selected, with the record of
    // changed studies and (a database not upgraded yet) without it.
    grid.selectRow(model.Rows() / 2);
    const qint64 selected = model.Row(grid.currentIndex().row() + 1).id;
    int arrivals = 0;
    for (const char *kind : {"recorded", "whole read"}) {
        if (arrivals == 0) {
            ensureChangeRecord(db);
        } else {
            db.ExecuteNonQuery(QStringLiteral("DROP VIEW view_exams"));
            db.ExecuteNonQuery(QStringLiteral(
                "CREATE VIEW view_exams AS SELECT DISTINCT tblStudies.ID AS ID, WholeName, LastName, FirstName, "
                "MiddleName, COALESCE(tblSeries.Modality, '') AS Modality, tblPatients.PatientID AS PatientID, "
                "StudyDate, StudyTime, StudyDescription, StudyUID, AccessionNumber, RefPhyName, '' AS StatusValue, "
                "FKeyStatusID, tblPatientsID FROM tblStudies JOIN tblPatients ON tblPatients.ID = "
                "tblStudies.tblPatientsID LEFT JOIN tblSeries ON tblSeries.tblStudiesID = tblStudies.ID"));
        }
        list.UpdateStudyList(true);   // takes in the serial
        constexpr int kArrivals = 20;
        std::vector<double> times, taken;
        bool listed = true;
        for (int k = 0; k < kArrivals; ++k) {
            const qint64 study = arrive(db, ++arrivals);
            timer.restart();
            const auto outcome = list.UpdateStudyList(false);
            taken.push_back(elapsedMs(timer));
            QApplication::processEvents();
            times.push_back(elapsedMs(timer));
            listed = listed && outcome == StudyList::Outcome::Reloaded && model.FindRow(study) > 0;
        }
        std::sort(times.begin(), times.end());
        std::sort(taken.begin(), taken.end());
        const bool kept = grid.currentIndex().isValid() && model.Row(grid.currentIndex().row() + 1).id == selected &&
                          grid.selectionModel()->selectedRows().size() == 1;
        // Every study database gets the record at its first opening; without
        // it (a database the workstation could not upgrade) the list is read
        // whole, shown for information.
        const bool recorded = arrivals == kArrivals;
        std::printf("poll with one arrival (%s): median %.1f ms (%.1f ms to the model, the rest drawing), slowest %.1f "
                    "ms of %d at %d rows; %s, selection %s %s\n",
                    kind, times[kArrivals / 2], taken[kArrivals / 2], times.back(), kArrivals, model.Rows(),
                    listed ? "listed" : "NOT LISTED", kept ? "kept" : "LOST",
                    recorded ? "(goal: slowest < 20 ms)" : "(for information: a database without the record of changes)");
    }

    // Opening the patient of many images into the viewer.
    InstallPatientManager();
    ViewportForm &viewer = DefaultViewportForm();
    viewer.resize(1600, 900);
    viewer.show();
    QApplication::processEvents();
    for (const char *pass : {"first opening", "opening again"}) {
        timer.restart();
        const bool opened = OpenPatientInViewer(QStringLiteral("BIG-1"), QStringLiteral("BIG IMAGES"), db);
        const double openMs = elapsedMs(timer);
        QApplication::processEvents();
        const double shownMs = elapsedMs(timer);
        int buttons = 0;
        if (gPatients && gPatients->Exists(QStringLiteral("BIG-1"))) {
            ViewsForm *pane = gPatients->Item(QStringLiteral("BIG-1"))->ViewPane();
            for (int t = 0; t < pane->TabCount(); ++t)
                buttons += pane->ImagePoolOfTab(t)->ButtonCount();
        }
        std::printf("%s of %d images: %.1f ms to patient bar and strips, %.1f ms drawn; %d buttons, bar \"%s\"%s "
                    "(goal < 200 ms)\n",
                    pass, images, openMs, shownMs, buttons,
                    qPrintable(ViewerPatientBar()->txtPatientName()->Tag()), opened ? "" : " FAILED");
    }
    viewer.Unload();
    gPatients.reset();
    return 0;
}
