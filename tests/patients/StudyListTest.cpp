// The study list against a registered store: columns and order, the quick
// filters, the change-flag poll; the window's layout rules and disc figures.
#include "RegisteredStore.h"

#include <DiscSpace.h>
#include <PatientManagerLayout.h>
#include <StudyList.h>
#include <StudyListModel.h>

#include <DbConnection.h>
#include <ErrorLog.h>

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace {

class StudyListOnStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        db.SetDatabasePath(store.database());
        list.SetConnection(&db);
        list.SetToday([] { return QDate(2024, 3, 5); });
    }

    QStringList column(int c) const
    {
        QStringList cells;
        for (int r = 1; r <= model.Rows(); ++r)
            cells << model.CellText(r, c);
        return cells;
    }
    int flag() const { return store.value(QStringLiteral("SELECT StudyListUpdate FROM tblUpdate")).toInt(); }
    // Files a study of one image and records it as changed, as the registrar does.
    std::vector<fixtures::DicomFixtureBuilder> arrive(const QString &patientId, const QString &name, const QDate &date,
                                                      const QString &modality = QStringLiteral("MG"))
    {
        auto study = RegisteredStore::study(patientId, name, date, 1, modality);
        EXPECT_TRUE(store.registerImages(study));
        store.recordChange(study.front().studyUidValue());
        return study;
    }
    void setFlag(int value) const { store.sql(QStringLiteral("UPDATE tblUpdate SET StudyListUpdate = ?"), {value}); }

    RegisteredStore store;
    DbConnection db;
    StudyListModel model;
    StudyList list{model};
};

} // namespace

TEST_F(StudyListOnStore, ColumnsAndOrderByNameThenDate)
{
    auto doe = RegisteredStore::study("P-2", "DOE^JANE^M", QDate(2024, 3, 5), 2);
    auto doePrior = RegisteredStore::study("P-2", "DOE^JANE^M", QDate(2021, 1, 9), 2);
    auto adams = RegisteredStore::study("P-1", "ADAMS^ANN", QDate(2023, 7, 1), 2);
    // A second series of another modality in Adams' study.
    auto ultrasound = adams.front();
    ultrasound.seriesUid("1.2.826.0.1.3680043.9.7777.1").newInstance().modality("US");
    auto all = doe;
    all.insert(all.end(), doePrior.begin(), doePrior.end());
    all.insert(all.end(), adams.begin(), adams.end());
    all.push_back(ultrasound);
    ASSERT_TRUE(store.registerImages(all));

    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    ASSERT_EQ(model.Rows(), 3);
    EXPECT_EQ(column(2), (QStringList{"ADAMS ANN", "DOE JANE M", "DOE JANE M"}));
    EXPECT_EQ(column(3), (QStringList{"P-1", "P-2", "P-2"}));
    EXPECT_EQ(column(4), (QStringList{"Jul 01 2023", "Jan 09 2021", "Mar 05 2024"}));
    EXPECT_EQ(column(5), (QStringList{"Screening", "Screening", "Screening"}));
    EXPECT_EQ(column(6), (QStringList{"MG,US", "MG", "MG"}));
    EXPECT_EQ(column(7), (QStringList{"UNREAD", "UNREAD", "UNREAD"}));
    EXPECT_EQ(column(8), (QStringList{"WHO^DR", "WHO^DR", "WHO^DR"}));
    EXPECT_EQ(column(9), (QStringList{"A20230701", "A20210109", "A20240305"}));
    EXPECT_EQ(column(10)[0], adams.front().studyUidValue());
    const qint64 adamsId = store.value("SELECT ID FROM tblStudies WHERE StudyUID = ?", {adams.front().studyUidValue()})
                               .toLongLong();
    EXPECT_EQ(model.CellText(1, 1), QString::number(adamsId));
    EXPECT_EQ(model.FindRow(adamsId), 1);
    EXPECT_EQ(model.data(model.index(0, 6), Qt::UserRole).toInt(), 0);

    const QStringList captions{"ID", "Patient Name", "Patient ID", "Date", "Description", "Modality", "Report",
                               "Referring Physician", "Accession Number", "StudyUID"};
    for (int c = 0; c < StudyListModel::ColumnCount; ++c)
        EXPECT_EQ(model.headerData(c, Qt::Horizontal).toString(), captions[c]);

    // The report cell of one study, found by its ID.
    model.SetStatus(adamsId, 2);
    EXPECT_EQ(model.CellText(1, 7), QStringLiteral("VERIFIED"));
    EXPECT_EQ(model.data(model.index(0, 6), Qt::UserRole).toInt(), 2);
    EXPECT_FALSE(model.SetStatus(999999, 1)) << "a study not listed changes nothing";
}

TEST_F(StudyListOnStore, EachQuickFilter)
{
    auto today = RegisteredStore::study("T-1", "TODAY^TINA", QDate(2024, 3, 5), 1);
    auto ct = RegisteredStore::study("C-1", "SCAN^CARL", QDate(2020, 2, 2), 1, "CT");
    auto read = RegisteredStore::study("R-1", "READ^RITA", QDate(2019, 9, 9), 1);
    auto all = today;
    all.insert(all.end(), ct.begin(), ct.end());
    all.insert(all.end(), read.begin(), read.end());
    ASSERT_TRUE(store.registerImages(all));
    store.sql("UPDATE tblStudies SET FKeyStatusID = 1 WHERE StudyUID = ?", {read.front().studyUidValue()});

    for (const auto &[filter, names] :
         {std::pair{-1, QStringList{"READ RITA", "SCAN CARL", "TODAY TINA"}},
          std::pair{0, QStringList{"READ RITA", "TODAY TINA"}},
          std::pair{1, QStringList{"TODAY TINA"}},
          std::pair{2, QStringList{"SCAN CARL", "TODAY TINA"}},
          std::pair{7, QStringList{"READ RITA", "SCAN CARL", "TODAY TINA"}}}) {
        model.Clear();
        list.SetActiveFilter(filter);
        ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
        EXPECT_EQ(column(2), names) << "filter " << filter;
    }
}

TEST_F(StudyListOnStore, PollReloadsOnlyWhenTheFlagIsSetAndClearsIt)
{
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("A-1", "ALPHA", QDate(2024, 1, 1), 1)));
    ASSERT_EQ(flag(), 1) << "the registrar sets the flag";
    // The forced fill leaves the flag alone.
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    EXPECT_EQ(flag(), 1);
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::NoChange);

    // A new study shows at the next poll; rows listed stay.
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("B-1", "BETA", QDate(2024, 1, 2), 1)));
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded);
    EXPECT_EQ(column(2), (QStringList{"ALPHA", "BETA"}));
}

TEST_F(StudyListOnStore, AFailedReloadSetsTheFlagAgainSoNoArrivalIsLost)
{
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("A-1", "ALPHA", QDate(2024, 1, 1), 1)));
    const QString viewSql = store.value("SELECT sql FROM sqlite_master WHERE name = 'view_exams'").toString();
    store.sql("DROP VIEW view_exams");
    const QString log = ErrorLogPath();

    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Failed);
    EXPECT_EQ(flag(), 1) << "the change taken by the failed reload is given back";
    EXPECT_EQ(model.Rows(), 0);
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains("PatientManagerForm UpdateStudyList"));

    store.sql(viewSql);
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded);
    EXPECT_EQ(model.Rows(), 1);
    EXPECT_EQ(flag(), 0);
}

TEST_F(StudyListOnStore, APollNeverWaitsToCheckpointTheDatabase)
{
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("A-1", "ALPHA", QDate(2024, 1, 1), 1)));
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    const auto pragma = [this](const char *name) {
        return db.Scalar(QStringLiteral("PRAGMA %1").arg(QLatin1String(name)))->toInt();
    };
    const int synchronous = pragma("synchronous");
    const int checkpointPages = pragma("wal_autocheckpoint");
    ASSERT_GT(checkpointPages, 0);

    // Another program leaves more pages in the write-ahead log than a
    // commit checkpoints at, and sets the flag.
    sqlite3 *writer = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(store.database()).constData(), &writer), SQLITE_OK);
    const QByteArray fill = QStringLiteral("PRAGMA wal_autocheckpoint = 0; CREATE TABLE tblScratch (x BLOB); "
                                           "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < %1) "
                                           "INSERT INTO tblScratch SELECT zeroblob(16000) FROM n; "
                                           "UPDATE tblUpdate SET StudyListUpdate = 1;")
                                .arg(checkpointPages / 2)
                                .toUtf8();
    ASSERT_EQ(sqlite3_exec(writer, fill.constData(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
    const qint64 before = QFileInfo(store.database()).size();

    // The poll's clearing of the flag is a commit; it leaves the log to the
    // writers instead of copying it into the database (and syncing it) on
    // the user-interface thread.
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded);
    EXPECT_EQ(flag(), 0);
    EXPECT_EQ(QFileInfo(store.database()).size(), before) << "the poll checkpointed the database";
    EXPECT_EQ(pragma("synchronous"), synchronous);
    EXPECT_EQ(pragma("wal_autocheckpoint"), checkpointPages);
    sqlite3_close(writer);
}

TEST_F(StudyListOnStore, MissingFlagRowFailsEveryPollButNotTheForcedFill)
{
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("A-1", "ALPHA", QDate(2024, 1, 1), 1)));
    store.sql("DELETE FROM tblUpdate");
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Failed);
    EXPECT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    EXPECT_EQ(model.Rows(), 1);
}

TEST_F(StudyListOnStore, ValuesWithQuotesAreData)
{
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("O'B-1", "O'BRIEN^PAT", QDate(2024, 1, 1), 1)));
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    EXPECT_EQ(column(2), QStringList{"O'BRIEN PAT"});
    EXPECT_EQ(column(3), QStringList{"O'B-1"});
}

TEST_F(StudyListOnStore, AReloadAskedForWhileAFillRunsDoesNothing)
{
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("A-1", "ALPHA", QDate(2024, 1, 1), 1)));
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("M-1", "MIKE", QDate(2024, 1, 1), 1, "CT")));
    // Whatever runs while the rows are read (a tick, a filter click) finds
    // the list busy and cannot mix another filter's rows into this fill.
    std::vector<StudyList::Outcome> inside;
    QObject::connect(&model, &QAbstractItemModel::rowsAboutToBeInserted, [&] {
        list.SetActiveFilter(0);
        inside.push_back(list.UpdateStudyList(true));
        list.SetActiveFilter(-1);
    });
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    ASSERT_EQ(inside.size(), 1u);
    EXPECT_EQ(inside[0], StudyList::Outcome::Busy);
    EXPECT_EQ(column(2), (QStringList{"ALPHA", "MIKE"}));
}

TEST_F(StudyListOnStore, TheReportShowsTheWordOfTheStatusNumberWhateverTheStatusTableSpells)
{
    auto studies = RegisteredStore::study("S-0", "STATUS^ZERO", QDate(2024, 1, 1), 1);
    for (const auto &[pid, name] : {std::pair{"S-1", "STATUS^ONE"}, std::pair{"S-2", "STATUS^TWO"}}) {
        auto more = RegisteredStore::study(pid, name, QDate(2024, 1, 1), 1);
        studies.insert(studies.end(), more.begin(), more.end());
    }
    ASSERT_TRUE(store.registerImages(studies));
    // A study database made before the texts were one spelling.
    store.sql("UPDATE tblStatus SET StatusValue = 'Unread' WHERE ID = 0");
    store.sql("UPDATE tblStatus SET StatusValue = 'read?' WHERE ID = 1");
    store.sql("DELETE FROM tblStatus WHERE ID = 2");
    for (int k = 0; k < 3; ++k)
        store.sql("UPDATE tblStudies SET FKeyStatusID = ? WHERE StudyUID = ?", {k, studies[size_t(k)].studyUidValue()});

    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    EXPECT_EQ(column(2), (QStringList{"STATUS ONE", "STATUS TWO", "STATUS ZERO"}));
    EXPECT_EQ(column(7), (QStringList{"READ", "VERIFIED", "UNREAD"}));
    const int zero = model.FindRow(model.Row(3).id);
    model.SetStatus(model.Row(zero).id, 1);
    EXPECT_EQ(model.CellText(zero, 7), QStringLiteral("READ")) << "the status button's change, same spelling";
}

TEST_F(StudyListOnStore, APollTakesInOnlyTheStudiesRecordedAsChanged)
{
    store.ensureChangeRecord();
    const auto alpha = arrive("A-1", "ALPHA", QDate(2024, 1, 1));
    const auto beta = arrive("B-1", "BETA", QDate(2024, 1, 2));
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    ASSERT_EQ(column(5), (QStringList{"Screening", "Screening"}));
    ASSERT_TRUE(list.LastChangeSerial().has_value());

    // Both change in the database; only Beta's change is recorded.
    store.sql("UPDATE tblStudies SET StudyDescription = 'Changed'");
    store.recordChange(beta.front().studyUidValue());
    const auto gamma = arrive("G-1", "GAMMA", QDate(2024, 1, 3), "US");

    ASSERT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded);
    EXPECT_EQ(column(2), (QStringList{"ALPHA", "BETA", "GAMMA"}));
    EXPECT_EQ(column(5), (QStringList{"Screening", "Changed", "Screening"}))
        << "a study not recorded as changed is not read again";
    EXPECT_EQ(column(6), (QStringList{"MG", "MG", "US"}));
    EXPECT_EQ(flag(), 0);

    // A recorded change of the name moves the row to its place.
    store.sql("UPDATE tblPatients SET WholeName = 'AARON' WHERE PatientID = 'G-1'");
    store.recordChange(gamma.front().studyUidValue());
    ASSERT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded);
    EXPECT_EQ(column(2), (QStringList{"AARON", "ALPHA", "BETA"}));
    EXPECT_EQ(list.UpdateStudyList(false), StudyList::Outcome::NoChange);
}

TEST_F(StudyListOnStore, ADatabaseWithoutTheRecordOfChangesIsReadWhole)
{
    store.ensureChangeRecord();
    store.hideChangeRecord();
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("A-1", "ALPHA", QDate(2024, 1, 1), 1)));
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);
    EXPECT_FALSE(list.LastChangeSerial().has_value());
    // The registrar of such a database sets only the flag.
    ASSERT_TRUE(store.registerImages(RegisteredStore::study("B-1", "BETA", QDate(2024, 1, 2), 1)));
    ASSERT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded);
    EXPECT_EQ(column(2), (QStringList{"ALPHA", "BETA"}));
}

TEST_F(StudyListOnStore, TheReadersSelectionAndCurrentRowSurviveTenArrivals)
{
    store.ensureChangeRecord();
    arrive("M-1", "MIDDLE^MARY", QDate(2024, 1, 1));
    const auto other = arrive("N-1", "NEXT^NED", QDate(2024, 1, 1));
    ASSERT_EQ(list.UpdateStudyList(true), StudyList::Outcome::Reloaded);

    QTableView grid;
    grid.setModel(&model);
    grid.setSelectionBehavior(QAbstractItemView::SelectRows);
    const qint64 chosenId = model.Row(1).id;
    const qint64 otherId = model.Row(2).id;
    grid.selectionModel()->setCurrentIndex(model.index(0, 3), QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
    auto selectedIds = [&] {
        QList<qint64> ids;
        for (const QModelIndex &index : grid.selectionModel()->selectedRows())
            ids << model.Row(index.row() + 1).id;
        return ids;
    };
    ASSERT_EQ(selectedIds(), QList<qint64>{chosenId});

    for (int k = 0; k < 10; ++k) {
        // Arrivals before and after the chosen row; the other study's
        // recorded rename moves it across the chosen one and back.
        const QString name = (k % 2 ? QStringLiteral("ZED^%1") : QStringLiteral("ABLE^%1")).arg(k);
        arrive(QStringLiteral("X-%1").arg(k), name, QDate(2023, 1, 1));
        store.sql("UPDATE tblPatients SET WholeName = ? WHERE PatientID = 'N-1'",
                  {k % 2 ? QStringLiteral("NEXT^NED") : QStringLiteral("EARLY^NED")});
        store.recordChange(other.front().studyUidValue());

        ASSERT_EQ(list.UpdateStudyList(false), StudyList::Outcome::Reloaded) << "arrival " << k;
        ASSERT_EQ(model.Rows(), 3 + k) << "arrival " << k;
        EXPECT_EQ(selectedIds(), QList<qint64>{chosenId}) << "arrival " << k;
        ASSERT_TRUE(grid.currentIndex().isValid()) << "arrival " << k;
        EXPECT_EQ(model.Row(grid.currentIndex().row() + 1).id, chosenId) << "arrival " << k;
        EXPECT_EQ(grid.currentIndex().column(), 3) << "arrival " << k;
    }
    EXPECT_EQ(model.CellText(model.FindRow(otherId), 2), QStringLiteral("NEXT NED"));
}

TEST(StudyListModality, ItemsAreComparedWhole)
{
    for (const auto &[list, modality, merged] :
         {std::tuple{"OCT", "CT", "OCT,CT"}, std::tuple{"MG", "US", "MG,US"}, std::tuple{"MG,US", "MG", "MG,US"},
          std::tuple{"MG,US", "US", "MG,US"}, std::tuple{"", "MG", "MG"}, std::tuple{"MG", "", "MG"}}) {
        EXPECT_EQ(StudyListModel::MergeModality(QString::fromLatin1(list), QString::fromLatin1(modality)),
                  QString::fromLatin1(merged))
            << list << " + " << modality;
    }
}

TEST(PatientManagerLayoutRules, TheWorkedExampleOf20000Twips)
{
    const PatientManagerLayout l = ComputePatientManagerLayout(20000, 12000);
    EXPECT_EQ(l.MainTabCtrl.width(), 3000);
    EXPECT_EQ(l.pic_exam.width(), 14800);
    EXPECT_EQ(l.pic_exam.left(), l.MainTabCtrl.left() + 3000 + 100);
    EXPECT_EQ(l.pic_series.left(), l.pic_exam.left());
    EXPECT_EQ(l.PreviewTabCtrl.width(), 1600);
    EXPECT_EQ(l.PreviewTabCtrl.left() + 1600, 20000 - 200);
    // Heights: 28 % each, 100 apart; the tab control ends 1115 above the images' bottom.
    EXPECT_EQ(l.pic_exam.height(), 3360);
    EXPECT_EQ(l.pic_series.top(), l.pic_exam.top() + 3360 + 100);
    EXPECT_EQ(l.pic_images.top(), l.pic_series.top() + 3360 + 100);
    const int imagesBottom = l.pic_images.top() + l.pic_images.height();
    EXPECT_EQ(l.MainTabCtrl.height(), imagesBottom - 1115);
    EXPECT_EQ(l.PreviewTabCtrl.height(), imagesBottom - 350);
    EXPECT_EQ(l.pic_toolbar.top(), imagesBottom + 50);
    EXPECT_EQ(l.picDisk.top(), l.MainTabCtrl.top() + l.MainTabCtrl.height() + 100);
    EXPECT_EQ(l.lvStudies.width(), 14800 - 65);
    EXPECT_EQ(l.lvStudies.height(), 3360 - 500);
    EXPECT_EQ(l.rz_series.width(), 1500);
    EXPECT_EQ(l.pbDiscSpace.width(), 3000 - 250);
    // The side buttons stack up from the bottom of the tab control.
    EXPECT_EQ(l.btnLogout.top() + l.btnLogout.height() + 100, l.MainTabCtrl.height());
    EXPECT_EQ(l.btnAdmin.top() + l.btnAdmin.height() + 50, l.btnLogout.top());
    EXPECT_EQ(l.btnSystem.top() + l.btnSystem.height() + 50, l.btnAdmin.top());
}

TEST(PatientManagerLayoutRules, SharesRoundHalvesToEvenPixelsToTheNearestAndTinyWindowsAreRefused)
{
    EXPECT_EQ(PercentOf(1250, 8), 100);     // 100.0
    EXPECT_EQ(PercentOf(1050, 15), 158);    // 157.5 -> 158
    EXPECT_EQ(PercentOf(1150, 15), 172);    // 172.5 -> 172
    EXPECT_EQ(TwipsToPixelRect(QRect(0, 0, 22, 38)).size(), QSize(1, 3));   // 1.47 -> 1, 2.53 -> 3
    EXPECT_EQ(TwipsToPixelRect(QRect(0, 0, 37, 52)).size(), QSize(2, 3));   // 2.47 -> 2, 3.47 -> 3
    EXPECT_EQ(TwipsToPixelRect(QRect(0, 0, 45, 75)).size(), QSize(3, 5));
    EXPECT_THROW(ComputePatientManagerLayout(3000, 1500), AppError);
}

TEST(PatientManagerDiscFigures, WholeGibibytesAndPercent)
{
    const qint64 gib = 1024LL * 1024 * 1024;
    EXPECT_EQ(WholeGiB(gib + gib / 2), 2);
    EXPECT_EQ(WholeGiB(2 * gib + gib / 2), 2);
    EXPECT_EQ(WholeGiB(gib / 2 - 1), 0);
    EXPECT_EQ(UsedPercent(0, 0), 0);
    EXPECT_EQ(UsedPercent(1, 1), 50);
    EXPECT_EQ(UsedPercent(1, 2), 33);
    EXPECT_EQ(UsedPercent(1, 7), 12);   // 12.5 -> 12
    EXPECT_EQ(UsedPercent(3, 5), 38);   // 37.5 -> 38
}
