// The batch filing on its own: files into the store before their rows are
// committed; a store that does not take a file leaves it inbound without rows
// and says so.
#include "BatchFiling.h"
#include "CycleReports.h"
#include "DbConnection.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "FaultEpisode.h"
#include "InboundRead.h"
#include "ParseMarker.h"
#include "ProgramFolder.h"
#include "ReceivedStates.h"
#include "RegistrarTestSupport.h"
#include "StudyDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using fixtures::DicomFixtureBuilder;

namespace {

// Each test runs once for every value of the suite's parameter, which is passed as the second
// argument of BatchFiling; the suite is instantiated with 0 and 4.
class BatchAlone : public SondrixFolderTest, public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override
    {
        // The base set-up must succeed first, since the profile's paths are made under its
        // temporary folder; a fatal failure there ends this set-up.
        ASSERT_NO_FATAL_FAILURE(SondrixFolderTest::SetUp());
        m_config = MakeSondrixProfile(m_dir.path());
        m_db.SetDatabasePath(m_config.databasePath);
    }

    // Adds an inbound image to the batch as the cycle does: read, on record
    // as being filed, its rows entered.
    QString add(BatchFiling &batch, ParseMarker &marker, const DicomFixtureBuilder &image)
    {
        const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
        image.write(m_config.inboundPath + name);
        return addWritten(batch, marker, name);
    }
    // The same for a file written inbound as `name` already.
    QString addWritten(BatchFiling &batch, ParseMarker &marker, const QString &name)
    {
        InboundRead read = ReadAndRender(m_config.inboundPath + name);
        // The file is on record as being filed before it is added, as the cycle does; every test
        // later expects the marker empty again, whether the commit succeeds or is undone.
        marker.SetFiling(name, FilingEntry(read.studyUid, read.sopUid, m_config), ParseMarker::Save::Later);
        EXPECT_TRUE(batch.Open());
        // Written means the rows are entered but not yet committed: the first test still counts no
        // image rows at this point.
        const RowsOutcome outcome = batch.Add(BatchFiling::File{
            name, read.bags, read.preview, StorePlace{m_config.imageStorePath, read.studyUid, read.sopUid}, {}});
        EXPECT_EQ(outcome.result, RowsResult::Written);
        return name;
    }
    QString stored(const DicomFixtureBuilder &image) const
    {
        // The stored copy's path is the store folder, then the study UID as a folder, then the
        // instance UID with ".dcm".
        return m_config.imageStorePath + image.studyUidValue() + '/' + image.instanceUidValue() + QStringLiteral(".dcm");
    }
    int imageRows() const
    {
        // Counted through a query on the database file, so only rows already committed are seen.
        return QueryValue(m_config.databasePath, QStringLiteral("SELECT COUNT(*) FROM tblImages")).toInt();
    }

    SondrixConfig m_config;
    DbConnection m_db;
    // Built on m_db, so m_db must stay declared above it for the reference to be valid during
    // construction.
    StudyRegistration m_registration{m_db};
    ReceivedStates m_states;
    FolderFlushes m_flushes;
    FaultEpisode m_episode;
    RecordedReports m_reports;
};

} // namespace

TEST_P(BatchAlone, FilesGoIntoTheStoreAndTheirRowsAreCommittedOnce)
{
    ParseMarker marker(m_config.inboundPath);
    BatchFiling batch(m_config, GetParam(), m_db, m_registration, marker, m_states, m_flushes, m_episode, m_reports);
    QStringList names;
    QList<DicomFixtureBuilder> images;
    DicomFixtureBuilder series = DicomFixtureBuilder().size(40, 50);
    for (int i = 0; i < 3; ++i) {
        images << series.newInstance();
        // The names are kept in the order of adding, which is the order the reports are expected
        // to settle them in.
        names << add(batch, marker, images.last());
    }
    EXPECT_EQ(batch.Size(), 3u);
    // Rows appear only at Commit, even after three successful Adds.
    EXPECT_EQ(imageRows(), 0) << "not before the commit";
    ASSERT_TRUE(batch.Commit());
    EXPECT_TRUE(batch.Empty());
    EXPECT_EQ(imageRows(), 3);
    for (const DicomFixtureBuilder &image : images)
        EXPECT_TRUE(QFile::exists(stored(image)));
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
    // Each file is settled once, in order, and passes each of the three reporting points once.
    EXPECT_EQ(m_reports.settled, names);
    EXPECT_EQ(m_reports.points.count(QStringLiteral("recorded")), 3);
    EXPECT_EQ(m_reports.points.count(QStringLiteral("stored")), 3);
    EXPECT_EQ(m_reports.points.count(QStringLiteral("committed")), 3);
    EXPECT_EQ(m_reports.faults, QStringList());
    EXPECT_TRUE(marker.Current().isEmpty());
    // An empty list means the store's files and the database's rows agree.
    EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
}

TEST_P(BatchAlone, AStoreThatIsNotThereLeavesTheFilesInboundWithoutRows)
{
    ParseMarker marker(m_config.inboundPath);
    // The store folder does not exist, and it is set before the batch is built from the profile.
    m_config.imageStorePath = m_dir.path() + QStringLiteral("/gone/images/");
    BatchFiling batch(m_config, GetParam(), m_db, m_registration, marker, m_states, m_flushes, m_episode, m_reports);
    DicomFixtureBuilder series = DicomFixtureBuilder().size(40, 50);
    const QString first = add(batch, marker, series.newInstance());
    const QString second = add(batch, marker, series.newInstance());
    // The commit fails as a whole: no rows for either file, both left inbound, one store fault,
    // nothing settled.
    EXPECT_FALSE(batch.Commit());
    EXPECT_EQ(imageRows(), 0);
    QStringList both{first, second};
    // The names come from generated UIDs, so they are sorted before the comparison.
    both.sort();
    EXPECT_EQ(FilesIn(m_config.inboundPath).join(' ').toStdString(), both.join(' ').toStdString());
    EXPECT_EQ(m_reports.faults, QStringList{QStringLiteral("store")});
    EXPECT_EQ(m_reports.settled, QStringList());
    EXPECT_TRUE(marker.Current().isEmpty()) << "undone at once";
}

TEST_P(BatchAlone, AFileThatCannotBeRemovedFromTheInboundFolderIsFiledAndStaysAloneAndTheOthersAreFiledAsUsual)
{
    ParseMarker marker(m_config.inboundPath);
    BatchFiling batch(m_config, GetParam(), m_db, m_registration, marker, m_states, m_flushes, m_episode, m_reports);
    DicomFixtureBuilder series = DicomFixtureBuilder().size(40, 50);
    QList<DicomFixtureBuilder> images;
    for (int i = 0; i < 3; ++i)
        images << series.newInstance();
    // The middle one may be read and copied, but not removed, nor renamed.
    const QString kept = images[1].instanceUidValue() + QStringLiteral(".dcm");
    // The middle file is written before the others are added; its bytes are read before it is made
    // unchangeable, to compare with its stored copy.
    images[1].write(m_config.inboundPath + kept);
    QFile original(m_config.inboundPath + kept);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    ImmutableFile immutable(m_config.inboundPath + kept);
    // When the file cannot be made unchangeable the test is skipped, with the reason the helper
    // gives.
    if (!immutable.ok())
        GTEST_SKIP() << qPrintable(immutable.why());
    // The kept file is already inbound, so it goes through addWritten; the names stay in the order
    // 0, 1, 2.
    QStringList names{add(batch, marker, images[0]), addWritten(batch, marker, kept), add(batch, marker, images[2])};

    EXPECT_TRUE(batch.Commit());
    EXPECT_EQ(imageRows(), 3) << "every file has its rows";
    for (const DicomFixtureBuilder &image : images)
        EXPECT_TRUE(QFile::exists(stored(image))) << qPrintable(image.instanceUidValue());
    QFile copy(stored(images[1]));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes) << "the stored copy is the file";
    // Only the kept file stays inbound, it is reported as left inbound and not as a fault, and
    // every other file settles as usual.
    EXPECT_EQ(FilesIn(m_config.inboundPath).join(' ').toStdString(), kept.toStdString())
        << "only the file that cannot go stays";
    EXPECT_EQ(m_reports.leftInbound.join(' ').toStdString(), kept.toStdString());
    EXPECT_EQ(m_reports.faults.join(' ').toStdString(), "") << "its trouble is its own";
    names.removeOne(kept);
    EXPECT_EQ(m_reports.settled.join(' ').toStdString(), names.join(' ').toStdString());
    EXPECT_TRUE(marker.Current().isEmpty());
    EXPECT_EQ(StoreDisagreements(m_config.imageStorePath, m_config.databasePath).join('\n').toStdString(), "");
}

// The suite runs with the parameter 0 and with 4.
INSTANTIATE_TEST_SUITE_P(Threads, BatchAlone, ::testing::Values(0, 4));
