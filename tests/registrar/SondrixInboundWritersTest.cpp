// The installed sondrix and files that someone else still has a hand on: a
// writer that keeps a file open, hidden names.
#include "ProgramFixture.h"

#include <QThread>

#include <atomic>
#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using fixtures::DicomFixtureBuilder;

namespace {

constexpr int kRegisterMs = 20000;

// Writes all of `bytes` at the start of the open file.
bool writeAt0(int fd, const QByteArray &bytes)
{
    return ::pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), 0) == bytes.size();
}

class SondrixWriters : public ProgramFixture
{
protected:
    // The same image (same UIDs, same size) as a writer first and finally
    // leaves it: only the patient's name differs.
    void writeTwoVersions(int width, int height)
    {
        DicomFixtureBuilder image = DicomFixtureBuilder().size(width, height).patientName(QStringLiteral("BEFORE^WRITE"));
        studyUid = image.studyUidValue();
        sopUid = image.instanceUidValue();
        name = sopUid + QStringLiteral(".dcm");
        image.write(staging + QStringLiteral("first.dcm"));
        image.patientName(QStringLiteral("AFTER^WRITES"));
        image.write(staging + QStringLiteral("final.dcm"));
        first = FileContent(staging + QStringLiteral("first.dcm"));
        final = FileContent(staging + QStringLiteral("final.dcm"));
        ASSERT_EQ(first.size(), final.size());
        ASSERT_NE(first, final);
    }

    QString storedName() const
    {
        return QueryValue(database,
                          QStringLiteral("SELECT tblPatients.WholeName FROM tblImages JOIN tblSeries ON tblSeries.ID = "
                                         "tblImages.tblSeriesID JOIN tblStudies ON tblStudies.ID = tblSeries.tblStudiesID "
                                         "JOIN tblPatients ON tblPatients.ID = tblStudies.tblPatientsID WHERE ImageUID = ?"),
                          {sopUid})
            .toString();
    }

    QString studyUid, sopUid, name;
    QByteArray first, final;
};

} // namespace

TEST_F(SondrixWriters, AFileRenamedInWhileItsWriterHoldsItOpenIsFiledOnlyWithItsFinalBytes)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    writeTwoVersions(256, 320);
    // The writer renames its file in and keeps writing to it a while later.
    const QString staged = staging + name;
    const int fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAt0(fd, first));
    Deliver(staged, inbound);
    // Many cycles, each of which would take a file renamed in.
    ASSERT_TRUE(waitForCycles(12)) << qPrintable(sondrix.output());
    EXPECT_EQ(inboundFiles(), QStringList{name}) << "taken while its writer held it";
    EXPECT_EQ(imageRows(), 0);
    EXPECT_FALSE(QFile::exists(storedPath(studyUid, sopUid)));
    ASSERT_TRUE(writeAt0(fd, final));
    ASSERT_EQ(::close(fd), 0);

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_EQ(FileContent(storedPath(studyUid, sopUid)), final);
    EXPECT_EQ(storedName(), QStringLiteral("AFTER^WRITES"));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
    EXPECT_TRUE(sondrix.isRunning());
}

TEST_F(SondrixWriters, AWriterThatOpensAFileWhileItIsBeingTakenGetsItBackAndTheRegistrarLivesOn)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    // Large, so that reading and rendering it takes a while.
    writeTwoVersions(2560, 3328);
    QFile::copy(staging + QStringLiteral("first.dcm"), staging + name);
    const QString inboundFile = inbound + name;
    Deliver(staging + name, inbound);
    // A non-blocking open for writing fails while the registrar holds the
    // file under its lease, and asks the registrar to give it up.
    const QByteArray path = QFile::encodeName(inboundFile);
    bool refused = false;
    for (QElapsedTimer waited; !refused && QFile::exists(inboundFile);) {
        if (!waited.isValid())
            waited.start();
        if (waited.elapsed() > kRegisterMs)
            break;
        const int probe = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (probe >= 0)
            ::close(probe);
        else
            refused = errno == EWOULDBLOCK;
        QThread::usleep(500);
    }
    ASSERT_TRUE(refused) << "the file was taken without a lease";
    // The writer's open waits until the registrar has let the file go; then
    // it writes its final bytes.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0) {
            written = writeAt0(fd, final);
            ::close(fd);
        }
    });
    writer.join();
    ASSERT_TRUE(written) << "the writer did not get its file back";

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_EQ(FileContent(storedPath(studyUid, sopUid)), final);
    EXPECT_EQ(storedName(), QStringLiteral("AFTER^WRITES"));
    EXPECT_TRUE(sondrix.isRunning()) << "the lease break ended the registrar";
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
}

TEST_F(SondrixWriters, WithoutALeaseAFileIsCopiedOnlyOnceItHasStayedUnchangedForASecond)
{
    QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
    QARVEL_SKIP_WITHOUT(Privilege::OtherUsers);
    // The registrar runs as another user than the writer, who owns the file:
    // the kernel refuses it a lease (EACCES).
    ASSERT_NO_FATAL_FAILURE(giveProgramFolderToNobody());
    ChildProcess sondrix;
    ASSERT_NO_FATAL_FAILURE(startSondrixAsNobody(sondrix));
    writeTwoVersions(256, 320);
    const QString staged = staging + name;
    const int fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 0, 0), 0);
    ASSERT_TRUE(writeAt0(fd, first));
    Deliver(staged, inbound);
    // Written again every 300 ms for 3 s: never a second unchanged.
    const QString stored = storedPath(studyUid, sopUid);
    for (int i = 0; i < 10; ++i) {
        QThread::msleep(300);
        ASSERT_TRUE(writeAt0(fd, first));
        ASSERT_TRUE(sondrix.isRunning()) << qPrintable(sondrix.output());
        EXPECT_EQ(inboundFiles(), QStringList{name}) << "taken while it changed";
        EXPECT_FALSE(QFile::exists(stored));
    }
    ASSERT_TRUE(writeAt0(fd, final));
    QElapsedTimer sinceLastWrite;
    sinceLastWrite.start();
    // The writer keeps it open: unchanged for a second, it is copied.
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(stored) && inboundFiles().isEmpty(); }, kRegisterMs))
        << qPrintable(sondrix.output());
    EXPECT_GE(sinceLastWrite.elapsed(), 1000);
    struct stat writers {}, storedStat {};
    ASSERT_EQ(::fstat(fd, &writers), 0);
    ASSERT_EQ(::stat(QFile::encodeName(stored).constData(), &storedStat), 0);
    EXPECT_NE(writers.st_ino, storedStat.st_ino) << "the stored file is the writer's";
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(FileContent(stored), final);
    sondrix.stop(5000);
    EXPECT_EQ(imageRows(), 1);
    EXPECT_EQ(storedName(), QStringLiteral("AFTER^WRITES"));
    EXPECT_TRUE(FilesIn(failed).isEmpty());
}

TEST_F(SondrixWriters, HiddenImageAndStateNamesAreLeftInboundAndLoggedOnceEach)
{
    ChildProcess sondrix;
    startSondrix(sondrix);
    // Past its start, which removes temporaries an earlier run left.
    drop(DicomFixtureBuilder().size(64, 80));
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles().isEmpty(); }, kRegisterMs));
    const DicomFixtureBuilder hiddenImage = DicomFixtureBuilder().size(64, 80), visible = DicomFixtureBuilder().size(64, 80);
    // Told: hidden names of images and states. Not told: the receiver's part
    // files and the registrar's own temporaries.
    const QStringList told{QStringLiteral(".hidden.dcm"), QStringLiteral(".Hidden State.PR")};
    const QStringList untold{QStringLiteral(".haldune-1234-1.part"), QStringLiteral(".x.dcm.99999-1.tmp")};
    for (const QString &hidden : told + untold) {
        hiddenImage.write(staging + hidden);
        Deliver(staging + hidden, inbound);
    }
    drop(visible);
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 2 && inboundFiles().isEmpty(); }, kRegisterMs));
    // Many cycles more.
    ASSERT_TRUE(waitForCycles(6)) << qPrintable(sondrix.output());
    for (const QString &hidden : told + untold)
        EXPECT_TRUE(QFile::exists(inbound + hidden)) << qPrintable(hidden);
    for (const QString &hidden : told)
        EXPECT_EQ(CountLogLines(log, hidden + QStringLiteral(" left inbound: hidden name")), 1) << qPrintable(hidden);
    EXPECT_EQ(CountLogLines(log, QStringLiteral("left inbound: hidden name")), told.size());
    for (const QString &hidden : untold)
        EXPECT_EQ(CountLogLines(log, hidden), 0) << qPrintable(hidden);
    EXPECT_EQ(imageRows(), 2);
}
