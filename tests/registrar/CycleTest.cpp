#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "ParseMarker.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"
#include "RegistrationCycle.h"
#include "StudyDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using fixtures::DicomFixtureBuilder;

namespace {

// A registration cycle on a temporary inbound folder and profile, run by
// hand, one call per timer tick.
class InboundCycle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetProgramFolderForTesting(m_dir.path());
        SetErrorLogProgram(ErrorLogProgram::Sondrix);
        dicom::InitialiseDicomToolkit();
        const QString root = m_dir.path() + '/';
        QDir().mkpath(root + QStringLiteral("temp/failed"));
        QDir().mkpath(root + QStringLiteral("profile/images"));
        QDir().mkpath(root + QStringLiteral("staging"));
        m_config.inboundPath = root + QStringLiteral("temp/");
        m_config.failedPath = root + QStringLiteral("temp/failed/");
        m_config.imageStorePath = root + QStringLiteral("profile/images/");
        m_config.databasePath = root + QStringLiteral("profile/qarveldat.mdb");
        m_staging = root + QStringLiteral("staging/");
        StudyDatabase::WriteTemplate(m_config.databasePath);
    }
    void TearDown() override { SetProgramFolderForTesting(QString()); }

    RegistrationCycle &cycle()
    {
        if (!m_cycle)
            m_cycle = std::make_unique<RegistrationCycle>(m_config, m_options);
        return *m_cycle;
    }

    // Writes a small image into the inbound folder under `name` (default
    // "<SOP Instance UID>.dcm").
    DicomFixtureBuilder drop(DicomFixtureBuilder builder = DicomFixtureBuilder().size(40, 50), QString name = {})
    {
        if (name.isEmpty())
            name = builder.instanceUidValue() + QStringLiteral(".dcm");
        builder.write(m_staging + name);
        Deliver(m_staging + name, m_config.inboundPath);
        return builder;
    }

    QString stored(const DicomFixtureBuilder &b, const QString &suffix = QStringLiteral(".dcm")) const
    {
        return m_config.imageStorePath + b.studyUidValue() + '/' + b.instanceUidValue() + suffix;
    }
    int imageRows() const { return QueryValue(m_config.databasePath, QStringLiteral("SELECT COUNT(*) FROM tblImages")).toInt(); }

    QTemporaryDir m_dir;
    SondrixConfig m_config;
    CycleOptions m_options;
    QString m_staging;
    std::unique_ptr<RegistrationCycle> m_cycle;
};

} // namespace

TEST_F(InboundCycle, FileIsTakenAtTheSecondSightingAndStoredUnderItsInstanceUid)
{
    // Mixed-case extension and a name that is not the instance UID.
    const auto image = drop(DicomFixtureBuilder().size(40, 50), QStringLiteral("Arrival.DcM"));
    const auto ignoredTmp = drop(DicomFixtureBuilder().size(40, 50), QStringLiteral("part.dcm.tmp"));
    const auto ignoredNoDot = drop(DicomFixtureBuilder().size(40, 50), QStringLiteral("nodot"));

    cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(m_config.inboundPath + QStringLiteral("Arrival.DcM"))) << "taken at the first sighting";
    EXPECT_EQ(imageRows(), 0);

    cycle().Timer1_Timer();
    EXPECT_FALSE(QFile::exists(m_config.inboundPath + QStringLiteral("Arrival.DcM")));
    EXPECT_TRUE(QFile::exists(stored(image)));
    EXPECT_TRUE(QFile::exists(stored(image, QStringLiteral(".jpg"))));
    EXPECT_EQ(imageRows(), 1);
    EXPECT_EQ(FilesIn(m_config.inboundPath), (QStringList{QStringLiteral("nodot"), QStringLiteral("part.dcm.tmp")}));
    EXPECT_FALSE(QFile::exists(m_config.inboundPath + ParseMarker::FileName()));
}

TEST_F(InboundCycle, ChangedFileWaitsForAnotherSighting)
{
    const auto image = drop();
    const QString path = m_config.inboundPath + image.instanceUidValue() + QStringLiteral(".dcm");
    cycle().Timer1_Timer();
    Age(path, 10);   // touched between the two cycles
    cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(path));
    cycle().Timer1_Timer();
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(imageRows(), 1);
}

TEST_F(InboundCycle, YoungDamagedFileWaitsAndAnOldOneIsSetAside)
{
    // Half a file, as a slow copy leaves it for a moment. "Young" is made long
    // enough here that a slow machine cannot age the file during the test.
    m_options.youngFileMs = 30000;
    const auto image = DicomFixtureBuilder().size(40, 50);
    image.write(m_staging + QStringLiteral("half.dcm"));
    QFile whole(m_staging + QStringLiteral("half.dcm"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll().left(200);
    whole.close();
    QFile half(m_config.inboundPath + QStringLiteral("half.dcm"));
    ASSERT_TRUE(half.open(QIODevice::WriteOnly));
    half.write(bytes);
    half.close();
    const auto good = drop();

    for (int i = 0; i < 3; ++i)
        cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(half.fileName())) << "a young file is never set aside";
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty());
    EXPECT_TRUE(QFile::exists(stored(good))) << "the file after it was registered";

    Age(half.fileName(), 60);
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(FilesIn(m_config.failedPath), QStringList{QStringLiteral("half.dcm")});
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("half.dcm")), 1);
}

TEST_F(InboundCycle, MissingStoreLeavesTheFileAndLogsOnce)
{
    ASSERT_TRUE(QDir(m_config.imageStorePath).removeRecursively());
    const auto image = drop();
    const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
    for (int i = 0; i < 5; ++i)
        cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(m_config.inboundPath + name));
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty());
    EXPECT_EQ(imageRows(), 0);
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("is not there")), 1);

    ASSERT_TRUE(QDir().mkpath(m_config.imageStorePath));
    cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(stored(image)));
    EXPECT_EQ(imageRows(), 1);
}

TEST_F(InboundCycle, FileReadAtOneStopIsRegisteredAndAtTwoStopsInARowSetAside)
{
    const auto good = drop(DicomFixtureBuilder().size(40, 50), QStringLiteral("good.dcm"));
    const auto crashing = drop(DicomFixtureBuilder().size(40, 50), QStringLiteral("crash.dcm"));
    {
        // The first stop: both were being read.
        ParseMarker marker(m_config.inboundPath);
        marker.SetReading(QStringLiteral("good.dcm"));
        marker.SetReading(QStringLiteral("crash.dcm"));
    }
    cycle().RecoverInterruptedFiles();
    m_cycle.reset();
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty()) << "one stop while reading is no sign of a bad file";
    {
        // The second stop: only crash.dcm was being read again.
        ParseMarker marker(m_config.inboundPath);
        const auto suspects = marker.Leftover();
        ASSERT_EQ(suspects.size(), 2);
        for (auto it = suspects.cbegin(); it != suspects.cend(); ++it)
            marker.SetSuspect(it.key(), it.value().crashes);
        marker.SetReading(QStringLiteral("crash.dcm"));
    }
    cycle().RecoverInterruptedFiles();
    EXPECT_EQ(FilesIn(m_config.failedPath), QStringList{QStringLiteral("crash.dcm")});
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("crash.dcm")), 1);
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_TRUE(QFile::exists(stored(good)));
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
    EXPECT_FALSE(QFile::exists(m_config.inboundPath + ParseMarker::FileName()));
}

TEST_F(InboundCycle, FilesReadAtAStopAreReadOneAtATimeAfterIt)
{
    // Several workers: a stop leaves a whole group of files on record as
    // being read. Afterwards each is read alone, so that a second stop
    // would name only the file that caused it.
    m_options.workerThreads = 4;
    QStringList names;
    {
        ParseMarker marker(m_config.inboundPath);
        for (int i = 0; i < 3; ++i) {
            names << QStringLiteral("group-%1.dcm").arg(i);
            drop(DicomFixtureBuilder().size(40, 50), names.last());
        }
        marker.SetReading(names);
    }
    int readTogether = 0;
    m_options.checkpoint = [&](const QString &point, const QString &) {
        if (point != QLatin1String("reading"))
            return;
        int reading = 0;
        for (const auto &entry : ParseMarker(m_config.inboundPath).Leftover())
            reading += entry.phase == ParseMarker::Phase::Reading ? 1 : 0;
        readTogether = qMax(readTogether, reading);
    };
    cycle().RecoverInterruptedFiles();
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(readTogether, 1);
    EXPECT_EQ(imageRows(), 3);
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
    EXPECT_TRUE(FilesIn(m_config.failedPath).isEmpty());
}

TEST_F(InboundCycle, FileCommittedForAnotherUserIsFinishedInThatUsersStore)
{
    struct Case { const char *name; bool previewWritten; const char *logged; };
    const Case cases[] = {{"with preview", true, "stored with its preview"},
                          {"without preview", false, "stored without a preview"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The first user's run registers the file; it dies before the move
        // (the file is back inbound, its rows are in).
        const SondrixConfig first = m_config;
        const auto image = drop();
        const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
        m_cycle.reset();
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
        ASSERT_TRUE(QFile::rename(stored(image), m_config.inboundPath + name));
        if (!c.previewWritten) {
            ASSERT_TRUE(QFile::remove(stored(image, QStringLiteral(".jpg"))));
        }
        m_cycle.reset();
        {
            ParseMarker marker(m_config.inboundPath);
            ParseMarker::Entry filing;
            filing.studyUid = image.studyUidValue();
            filing.sopUid = image.instanceUidValue();
            filing.databasePath = first.databasePath;
            filing.storePath = first.imageStorePath;
            marker.SetFiling(name, filing);
        }

        // The next run is another user's.
        const QString other = m_dir.path() + QStringLiteral("/other-%1/").arg(c.previewWritten);
        ASSERT_TRUE(QDir().mkpath(other + QStringLiteral("images")));
        m_config.imageStorePath = other + QStringLiteral("images/");
        m_config.databasePath = other + QStringLiteral("qarveldat.mdb");
        StudyDatabase::WriteTemplate(m_config.databasePath);
        cycle().RecoverInterruptedFiles();
        for (int i = 0; i < 2; ++i)
            cycle().Timer1_Timer();

        EXPECT_TRUE(QFile::exists(first.imageStorePath + image.studyUidValue() + '/' + name));
        EXPECT_FALSE(QFile::exists(stored(image)));
        EXPECT_EQ(imageRows(), 0) << "the other user's database gets no row";
        EXPECT_EQ(CountLogLines(ErrorLogPath(), QString::fromLatin1(c.logged)), 1);
        EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
        m_config = first;
        m_cycle.reset();
    }
}

TEST_F(InboundCycle, PreviewsOnWorkerThreadsKeepEveryFileWhole)
{
    m_options.workerThreads = 4;
    QList<DicomFixtureBuilder> images;
    DicomFixtureBuilder series = DicomFixtureBuilder().size(60, 80);
    for (int i = 0; i < 12; ++i) {
        series.newInstance();
        images << drop(series);
    }
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    EXPECT_EQ(imageRows(), 12);
    for (const auto &image : images) {
        EXPECT_TRUE(QFile::exists(stored(image)));
        EXPECT_TRUE(QFile::exists(stored(image, QStringLiteral(".jpg"))));
    }
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
}

TEST_F(InboundCycle, AStateTheReaderSavesWhileAReceivedOneIsFiledIsKept)
{
    // The reader saves the image's own state just as the registrar files a
    // received state of that image: the reader's stays, the received one is
    // kept under its own UID.
    const QByteArray readerState("the reader's own state");
    const auto image = drop();
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();
    ASSERT_TRUE(QFile::exists(stored(image)));

    const DicomFixtureBuilder state = PresentationStateOf(image.studyUidValue());
    const QString name = state.instanceUidValue() + QStringLiteral(".pr");
    WritePresentationState(state, image.seriesUidValue(), {image.instanceUidValue()}, m_staging + name);
    Deliver(m_staging + name, m_config.inboundPath);
    m_options.checkpoint = [&](const QString &point, const QString &) {
        if (point != QLatin1String("state"))
            return;
        QFile own(stored(image, QStringLiteral(".pr")));
        if (!own.exists() && own.open(QIODevice::WriteOnly))
            own.write(readerState);
    };
    m_cycle.reset();
    cycle().Timer1_Timer();
    cycle().Timer1_Timer();

    QFile own(stored(image, QStringLiteral(".pr")));
    ASSERT_TRUE(own.open(QIODevice::ReadOnly));
    EXPECT_EQ(own.readAll(), readerState);
    EXPECT_TRUE(QFile::exists(m_config.imageStorePath + image.studyUidValue() + '/' + name));
    EXPECT_TRUE(FilesIn(m_config.inboundPath).isEmpty());
}

TEST(ParseMarkerRecord, ANameThatCannotBeRecordedFaithfullyForgesNoEntry)
{
    // A file name may hold tabs and line breaks; written raw, it would read
    // back as entries of other files (here: one read at two stops in a row,
    // which a restart sets aside).
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString inbound = dir.path() + '/';
    const QString forged = QStringLiteral("x\nreading\tvictim.dcm\t\t\t\t\t1\n.dcm");
    {
        ParseMarker marker(inbound);
        marker.SetReading(QStringList{forged, QStringLiteral("plain.dcm")});
    }
    const auto leftover = ParseMarker(inbound).Leftover();
    EXPECT_FALSE(leftover.contains(QStringLiteral("victim.dcm")));
    EXPECT_EQ(leftover.keys(), QStringList{QStringLiteral("plain.dcm")});
}
