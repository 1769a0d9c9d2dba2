// The query window end to end against dcmqrscp: search, retrieve through
// haldune and sondrix into the study list, and every failure told in words.
#include "ArchivePeer.h"
#include "RetrieveStation.h"

#include <QueryForm.h>

#include <ErrorLog.h>
#include <TestWait.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTableWidget>

#include <csignal>

namespace {

// Points the archive's QARVEL destination at the port haldune listens on, indexes the test content
// into dcmqrscp, and then makes the workstation query that archive.
class QueryWindowArchive : public RetrieveStation
{
protected:
    void SetUp() override
    {
        RetrieveStation::SetUp();
        archive.addDestination(QStringLiteral("QARVEL"), halduneListens());
        ASSERT_TRUE(archive.index(content.writeInto(archive.storage()))) << qPrintable(archive.error());
        ASSERT_TRUE(archive.start()) << qPrintable(archive.error());
        useArchive(archive.aeTitle(), archive.port());
    }
    void TearDown() override
    {
        archive.stop();
        RetrieveStation::TearDown();
    }

    DcmqrscpArchive archive;
};

// The processes dcmqrscp forked for its associations.
QList<qint64> childrenOf(qint64 pid)
{
    QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(pid));
    QList<qint64> children;
    if (file.open(QIODevice::ReadOnly))
        for (const QByteArray &id : file.readAll().split(' '))
            if (!id.trimmed().isEmpty())
                children << id.trimmed().toLongLong();
    return children;
}

} // namespace

TEST_F(QueryWindowArchive, SearchesByPatientIdAndByDateRangeShowTheRightGroups)
{
    search(QStringLiteral("P-APOS"));
    ASSERT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    // One patient row and its two study rows.
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("P-APOS"));
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("O'BRIEN, MARY"));
    EXPECT_FALSE(grid->isRowHidden(0));
    EXPECT_TRUE(grid->isRowHidden(1) && grid->isRowHidden(2)) << "study rows start hidden";
    EXPECT_EQ(studyUidsShown(), (QSet<QString>{content.apostropheFirst.studyUid, content.apostropheSecond.studyUid}));

    // The range 2024-03-15 to 2024-05-31 matches studies of two different patients, one from each.
    search(QString(), QDate(2024, 3, 15), QDate(2024, 5, 31));
    ASSERT_TRUE(messages->shown.empty());
    EXPECT_EQ(studyUidsShown(), (QSet<QString>{content.apostropheSecond.studyUid, content.latin.studyUid}));
    const int latin = patientRow(QStringLiteral("P-LATIN"));
    ASSERT_GE(latin, 0);
    EXPECT_EQ(grid->item(latin, 1)->text(), QStringLiteral("MÜLLER, JÖRG"));
}

TEST_F(QueryWindowArchive, RetrievingAStudyRowBringsExactlyThatStudyIntoTheStudyList)
{
    search(QStringLiteral("P-APOS"));
    retrieve(studyRow(content.apostropheSecond.studyUid));
    EXPECT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    ASSERT_TRUE(studyListShows({content.apostropheSecond.studyUid}));
    EXPECT_EQ(listedStudies(), QSet<QString>{content.apostropheSecond.studyUid});
    // Waits until both images of this one study have been filed.
    EXPECT_TRUE(WaitUntil([&] { return filedImages() == 2; }, 30000)) << filedImages();
}

TEST_F(QueryWindowArchive, RetrievingAPatientRowBringsAllItsStudiesAndNothingElse)
{
    search(QString());
    retrieve(patientRow(QStringLiteral("P-APOS")));
    EXPECT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    const QSet<QString> expected{content.apostropheFirst.studyUid, content.apostropheSecond.studyUid};
    ASSERT_TRUE(studyListShows(expected));
    EXPECT_EQ(listedStudies(), expected);
    EXPECT_TRUE(WaitUntil([&] { return filedImages() == 4; }, 30000)) << filedImages();
    // Checked again after all four images are filed, so a study that arrived late would show here.
    EXPECT_EQ(listedStudies(), expected);
}

TEST_F(QueryWindowArchive, AnArchiveThatIsDownIsToldWithinTheConnectionTimeout)
{
    archive.stop();
    QElapsedTimer timer;
    timer.start();
    search(QStringLiteral("P-APOS"));
    // The search must fail well within 6000 ms, long before an answer timeout would.
    EXPECT_LT(timer.elapsed(), 6000);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Error 4001: ")));
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("cannot be reached")));
    EXPECT_EQ(messages->shown[0].title, QStringLiteral("Pellinor"));
    EXPECT_EQ(grid->rowCount(), 0);
    // After the failure the search button is enabled again for another try.
    EXPECT_TRUE(form->findChild<QPushButton *>(QStringLiteral("btnSearch"))->isEnabled());
}

TEST_F(QueryWindowArchive, RetrievingAStudyTheArchiveDoesNotHoldIsToldInWords)
{
    search(QStringLiteral("P-LATIN"));
    ASSERT_EQ(grid->rowCount(), 2);
    // The archive lost the study between the search and the retrieve.
    std::vector<QueryResultRow> rows = form->ResultRows();
    // Replaces the study row's UID with one the archive does not hold, so the retrieve is refused.
    rows[1].studyUid = QStringLiteral("1.2.826.0.1.99.1");
    form->ShowResults(rows);
    retrieve(1);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("nothing to send"))) << qPrintable(messages->shown[0].text);
    // Which archive was asked, where the workstation looked for it.
    EXPECT_TRUE(messages->shown[0].text.contains(
        QStringLiteral("The archive %1 at 127.0.0.1, port %2, was asked to send the study").arg(archive.aeTitle()).arg(archive.port())))
        << qPrintable(messages->shown[0].text);
    EXPECT_EQ(filedImages(), 0);
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << qPrintable(ErrorLogPath());
    EXPECT_TRUE(log.readAll().contains("QueryForm btnRetrieve_Click")) << "the failure is also logged";
}

TEST_F(QueryWindowArchive, AMoveBrokenOffIsToldAndTheArrivedFilesAreFiled)
{
    // A study large enough that the move is still running when the archive's
    // process for it goes.
    ArchiveStudy big;
    big.patientId = QStringLiteral("P-BIG");
    big.studyUid = dicom::NewUID();
    const QString series = dicom::NewUID();
    QStringList files;
    // 24 large images make the move last long enough to be cut off partway.
    for (int i = 0; i < 24; ++i) {
        fixtures::DicomFixtureBuilder b;
        b.patient(big.patientId, QStringLiteral("BIG^STUDY")).studyUid(big.studyUid).studyDate(QDate(2024, 6, 1))
            .seriesUid(series).modality(QStringLiteral("MG")).instanceNumber(i + 1).size(1600, 2000);
        files << b.writeInto(archive.storage());
    }
    ASSERT_TRUE(archive.index(files));
    search(QStringLiteral("P-BIG"));
    ASSERT_EQ(grid->rowCount(), 2);

    // Study rows start hidden, so the row is shown before it is selected.
    grid->setRowHidden(1, false);
    grid->selectRow(1);
    form->findChild<QPushButton *>(QStringLiteral("btnRetrieve"))->click();
    // As soon as the first file is in, the archive's association process dies.
    const QString temp = inbound();
    // The first file may still be in the inbound folder or already filed, so either one counts.
    ASSERT_TRUE(WaitUntil([&] {
        return !QDir(temp).entryList(QDir::Files).isEmpty() || filedImages() > 0;
    }, 30000));
    // Only the forked association processes are killed. The archive's main process stays up.
    for (qint64 child : childrenOf(archive.pid()))
        ::kill(static_cast<pid_t>(child), SIGKILL);
    ASSERT_TRUE(WaitUntil([&] { return !form->RetrieveRunning(); }, 30000));

    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("broken off"))) << qPrintable(messages->shown[0].text);
    ASSERT_TRUE(studyListShows({big.studyUid})) << "the files that arrived are filed";
    EXPECT_GT(filedImages(), 0);
    // Some files must have been filed, but not all 24.
    EXPECT_LT(filedImages(), 24);
}
