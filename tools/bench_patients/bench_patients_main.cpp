// qarvel-bench-patients [studies] [images] [--rounds N]
//
// `studies` is a list of study counts, "," between (default
// 2000,20000,100000). For each count a study database of that many studies
// is filled (one MG series each, every tenth with a second US series); the
// largest one also gets one patient of `images` images (default 200) over
// four studies. Then, in N rounds (default 5, at least 3), each starting with
// the machine's 1-minute load and going through the counts in turn (upwards
// in odd rounds, downwards in even ones):
// - the study list's first, forced fill (all rows in the model, the count
//   shown, the first screen drawn) and the sqlite3 program running the same
//   query on the same file, which of the two goes first alternating
//   (goal: at most 2x sqlite3 at the largest count);
// - 20 polls that each list one new study among them all, as the registrar
//   records it, the reader's selection kept: the median and the slowest of
//   the 20 (goal: the median at the largest count within 1.2x the median at
//   the smallest, and the slowest under 20 ms in rounds that start with a
//   load below 2).
// The summary gives each count's medians and ranges over the rounds beside
// its reference. Then, for information, at the largest count: a poll that
// finds no change (goal: under 5 ms), polls with one arrival under each quick
// filter, polls of a database without the record of changes (read whole),
// and opening the patient of many images, up to patient bar and strips
// (goal: under 200 ms), for the first opening and for opening it again.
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
#include "BenchRounds.h"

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
#include <memory>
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
    if (images <= 0) {
        transaction.Commit();
        return;
    }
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
    // Today's, unread, MG: listed under every quick filter.
    const qint64 study = db.Insert(
        QStringLiteral("INSERT INTO tblStudies (tblPatientsID, StudyUID, StudyDate) VALUES (?, ?, ?)"),
        {patient, QStringLiteral("1.2.7.%1").arg(n), ToDbDateTime(QDate::currentDate())});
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

const QString kListQuery = QStringLiteral(
    "SELECT ID, WholeName, Modality, PatientID, StudyDate, StudyDescription, StudyUID, AccessionNumber, "
    "RefPhyName, FKeyStatusID FROM view_exams ORDER BY WholeName, Modality, StudyDate, StudyTime;");

// One study count: its database, a copy of it for the first fills of both
// sides, and the list shown to the reader that the polls go to.
struct Store
{
    Store(const QString &folder, int studies, int images) : studies(studies)
    {
        path = QStringLiteral("%1/studies-%2.mdb").arg(folder).arg(studies);
        StudyDatabase::WriteTemplate(path);
        db.SetDatabasePath(path);
        db.Open();
        QElapsedTimer timer;
        timer.start();
        fillStore(db, studies, images);
        ensureChangeRecord(db);
        db.ExecuteNonQuery(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        copy = QStringLiteral("%1/studies-%2-copy.mdb").arg(folder).arg(studies);
        QFile::copy(path, copy);
        copyDb.SetDatabasePath(copy);
        copyDb.Open();
        std::printf("store: %d studies%s written in %.0f ms\n", studies,
                    images > 0 ? qPrintable(QStringLiteral(" and a patient of %1 images").arg(images)) : "",
                    elapsedMs(timer));
        shown = std::make_unique<ShownStudyList>(db);
        shown->list.UpdateStudyList(true);
        QApplication::processEvents();
        shown->grid.selectRow(shown->model.Rows() / 2);
        selected = shown->model.Row(shown->grid.currentIndex().row() + 1).id;
    }

    int studies;
    QString path, copy;
    DbConnection db, copyDb;
    std::unique_ptr<ShownStudyList> shown;
    qint64 selected = 0;
    // Per round: the first fill and sqlite3; the median and slowest of its polls.
    std::vector<double> fills, references, pollMedians, pollSlowest, loads;
    bool listed = true, kept = true;
};

// The milliseconds sqlite3 takes for the list's query on `file`, its rows
// written to /dev/null; 0 without sqlite3.
double sqliteMs(const QString &sqlite3, const QString &file)
{
    if (sqlite3.isEmpty())
        return 0.0;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    process.start(sqlite3, {file, kListQuery});
    process.waitForFinished(60000);
    return elapsedMs(timer);
}

// The list's first fill as the window makes it: a new model behind a shown
// grid, all rows read, the count shown, the first screen drawn.
double firstFillMs(DbConnection &db, int *rows = nullptr)
{
    ShownStudyList shown(db);
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    shown.list.UpdateStudyList(true);
    shown.grid.setWindowTitle(QStringLiteral("%1 studies").arg(shown.model.Rows()));
    shown.grid.repaint();
    const double ms = elapsedMs(timer);
    if (rows)
        *rows = shown.model.Rows();
    return ms;
}

// `count` polls that each take in one new study; the time of each until the
// list is drawn again (in `toModel`, when given, until the model has it).
std::vector<double> pollArrivals(Store &store, int count, int &arrivals, std::vector<double> *toModel = nullptr)
{
    auto &[model, list, grid] = *store.shown;
    std::vector<double> times;
    QElapsedTimer timer;
    for (int k = 0; k < count; ++k) {
        const qint64 study = arrive(store.db, ++arrivals);
        timer.restart();
        const auto outcome = list.UpdateStudyList(false);
        if (toModel)
            toModel->push_back(elapsedMs(timer));
        QApplication::processEvents();
        times.push_back(elapsedMs(timer));
        store.listed = store.listed && outcome == StudyList::Outcome::Reloaded && model.FindRow(study) > 0;
    }
    store.kept = store.kept && grid.currentIndex().isValid()
                 && model.Row(grid.currentIndex().row() + 1).id == store.selected
                 && grid.selectionModel()->selectedRows().size() == 1;
    return times;
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Fills study databases of several sizes and times, in interleaved rounds, the study list's first fill "
        "(against sqlite3 running the same query) and its poll with one arrival (against the same poll at the "
        "smallest size); then, for information, other polls and opening a patient of many images."));
    line.AddPositional(QStringLiteral("studies"),
                       QStringLiteral("Study counts, \",\" between (default 2000,20000,100000)."),
                       QStringLiteral("[studies]"));
    line.AddPositional(QStringLiteral("images"), QStringLiteral("Images of the one large patient (default 200)."),
                       QStringLiteral("[images]"));
    line.AddOption(QStringLiteral("rounds"), QStringLiteral("Rounds (default 5, at least 3)."), QStringLiteral("N"));
    line.Process(app.arguments());
    std::vector<int> counts;
    const QString countList = line.Positional().value(0, QStringLiteral("2000,20000,100000"));
    for (const QString &item : countList.split(QLatin1Char(','))) {
        bool ok = false;
        const int count = item.trimmed().toInt(&ok);
        if (!ok || count < 1)
            line.Fail(QStringLiteral("\"%1\" is not a list of study counts").arg(countList));
        counts.push_back(count);
    }
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    const int images = line.PositionalNumber(1, 200, 4);
    const int rounds = line.Number(QStringLiteral("rounds"), 5, 3);

    QTemporaryDir dir;
    SetProgramFolderForTesting(dir.path());
    std::vector<std::unique_ptr<Store>> stores;
    for (int count : counts)
        stores.push_back(std::make_unique<Store>(dir.path(), count, count == counts.back() ? images : 0));
    const QString sqlite3 = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (sqlite3.isEmpty())
        std::printf("sqlite3 not found (Debian package sqlite3): first fills are printed without their reference\n");
    for (const auto &store : stores) {
        sqliteMs(sqlite3, store->copy);   // the copy into the page cache
        firstFillMs(store->copyDb);
    }
    std::fflush(stdout);

    constexpr int kPolls = 20;
    int arrivals = 0;
    for (int round = 1; round <= rounds; ++round) {
        const double load = LoadAverage();
        std::printf("round %d (%s):\n", round, qPrintable(LoadText()));
        for (size_t k = 0; k < stores.size(); ++k) {
            Store &store = *stores[round % 2 ? k : stores.size() - 1 - k];
            store.loads.push_back(load);
            int rows = 0;
            double fill = 0, reference = 0;
            RunInTurn(
                round, [&] { reference = sqliteMs(sqlite3, store.copy); },
                [&] { fill = firstFillMs(store.copyDb, &rows); });
            store.fills.push_back(fill);
            store.references.push_back(reference);
            std::vector<double> toModel;
            const std::vector<double> polls = pollArrivals(store, kPolls, arrivals, &toModel);
            const size_t slowest = size_t(std::max_element(polls.begin(), polls.end()) - polls.begin());
            store.pollMedians.push_back(Median(polls));
            store.pollSlowest.push_back(polls[slowest]);
            std::printf("  %6d studies: first fill of %d rows %.1f ms, sqlite3 %.1f ms (%.2f x); "
                        "poll with one arrival median %.2f ms (%.2f ms to the model, the rest drawing), "
                        "slowest of %d %.2f ms (%.2f ms to the model)\n",
                        store.studies, rows, fill, reference, reference > 0 ? fill / reference : 0.0,
                        store.pollMedians.back(), Median(toModel), kPolls, polls[slowest], toModel[slowest]);
        }
        std::fflush(stdout);
    }

    const Store &smallest = *stores.front();
    const Store &largest = *stores.back();
    const double smallestPoll = Median(smallest.pollMedians);
    std::printf("\nsummary over %d rounds (medians of the rounds, ranges in brackets):\n", rounds);
    for (const auto &storePointer : stores) {
        const Store &store = *storePointer;
        const bool isLargest = &store == &largest;
        const Spread fill = SpreadOf(store.fills);
        const Spread reference = SpreadOf(store.references);
        std::printf("  %6d studies, first fill: ours %s; sqlite3 the same query %s; ratio of medians %.2f%s\n",
                    store.studies, qPrintable(SpreadText(fill)), qPrintable(SpreadText(reference)),
                    reference.median > 0 ? fill.median / reference.median : 0.0,
                    isLargest ? " (goal <= 2)" : "");
        const Spread poll = SpreadOf(store.pollMedians);
        std::printf("  %6d studies, poll with one arrival: %s; %.2f x the median at %d studies%s\n", store.studies,
                    qPrintable(SpreadText(poll, 2)), smallestPoll > 0 ? poll.median / smallestPoll : 0.0,
                    smallest.studies, isLargest ? " (goal <= 1.2)" : " (reference)");
        QStringList slowest;
        double slowestQuiet = -1;
        for (size_t r = 0; r < store.pollSlowest.size(); ++r) {
            slowest << QStringLiteral("%1 ms at load %2").arg(store.pollSlowest[r], 0, 'f', 1).arg(store.loads[r], 0, 'f', 2);
            if (store.loads[r] >= 0 && store.loads[r] < 2.0)
                slowestQuiet = std::max(slowestQuiet, store.pollSlowest[r]);
        }
        std::printf("  %6d studies, slowest poll of %d per round: %s\n", store.studies, kPolls,
                    qPrintable(slowest.join(QStringLiteral(", "))));
        if (isLargest) {
            if (slowestQuiet < 0)
                std::printf("  %6d studies, slowest poll in rounds that started with a load below 2: no such round "
                            "(goal < 20 ms; run again on a quieter machine)\n",
                            store.studies);
            else
                std::printf("  %6d studies, slowest poll in rounds that started with a load below 2: %.1f ms "
                            "(goal < 20 ms)\n",
                            store.studies, slowestQuiet);
        }
        std::printf("  %6d studies: every arrival %s, the reader's selection %s\n", store.studies,
                    store.listed ? "listed" : "NOT LISTED", store.kept ? "kept" : "LOST");
    }
    std::printf("\nfor information, at %d studies (%s):\n", largest.studies, qPrintable(LoadText()));
    std::fflush(stdout);

    Store &store = *stores.back();
    auto &[model, list, grid] = *store.shown;
    DbConnection &db = store.db;
    QElapsedTimer timer;

    constexpr int kQuietPolls = 1000;
    db.ExecuteNonQuery(QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = 0"));
    std::vector<double> quiet;
    for (int k = 0; k < kQuietPolls; ++k) {
        timer.restart();
        list.UpdateStudyList(false);
        quiet.push_back(elapsedMs(timer));
    }
    double sum = 0;
    for (double p : quiet)
        sum += p;
    const Spread quietSpread = SpreadOf(quiet);
    std::printf("  poll without change: mean %.3f ms, median %.3f ms, max %.3f ms over %d (goal < 5 ms)\n",
                sum / kQuietPolls, quietSpread.median, quietSpread.high, kQuietPolls);

    // The quick filters narrow the read; an arrival is read the same way.
    static const char *const filters[] = {"MG", "Today", "Unread"};
    for (int filter = 0; filter < 3; ++filter) {
        list.SetActiveFilter(filter);
        const std::vector<double> polls = pollArrivals(store, kPolls, arrivals);
        std::printf("  poll with one arrival, filter \"%s\": median %.2f ms, slowest %.2f ms of %d\n", filters[filter],
                    Median(polls), *std::max_element(polls.begin(), polls.end()), kPolls);
    }
    list.SetActiveFilter(-1);

    // A database the workstation could not upgrade has no record of changes:
    // every poll with a change reads the list whole.
    db.ExecuteNonQuery(QStringLiteral("DROP VIEW view_exams"));
    db.ExecuteNonQuery(QStringLiteral(
        "CREATE VIEW view_exams AS SELECT DISTINCT tblStudies.ID AS ID, WholeName, LastName, FirstName, "
        "MiddleName, COALESCE(tblSeries.Modality, '') AS Modality, tblPatients.PatientID AS PatientID, "
        "StudyDate, StudyTime, StudyDescription, StudyUID, AccessionNumber, RefPhyName, '' AS StatusValue, "
        "FKeyStatusID, tblPatientsID FROM tblStudies JOIN tblPatients ON tblPatients.ID = "
        "tblStudies.tblPatientsID LEFT JOIN tblSeries ON tblSeries.tblStudiesID = tblStudies.ID"));
    list.UpdateStudyList(true);
    constexpr int kWholeReads = 5;
    const std::vector<double> whole = pollArrivals(store, kWholeReads, arrivals);
    std::printf("  poll with one arrival of a database without the record of changes (read whole): median %.1f ms, "
                "slowest %.1f ms of %d\n",
                Median(whole), *std::max_element(whole.begin(), whole.end()), kWholeReads);
    std::printf("  every arrival %s, the reader's selection %s\n", store.listed ? "listed" : "NOT LISTED",
                store.kept ? "kept" : "LOST");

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
        std::printf("  %s of %d images: %.1f ms to patient bar and strips, %.1f ms drawn; %d buttons, bar \"%s\"%s "
                    "(goal < 200 ms)\n",
                    pass, images, openMs, shownMs, buttons,
                    qPrintable(ViewerPatientBar()->txtPatientName()->Tag()), opened ? "" : " FAILED");
    }
    viewer.Unload();
    gPatients.reset();
    return 0;
}
