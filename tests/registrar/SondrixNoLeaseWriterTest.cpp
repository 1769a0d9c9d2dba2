// The installed sondrix running as another user than the owner of the files
// it files, so that it gets no lease on them: a writer that pauses before its
// last bytes loses none of them.
#include "ProgramFixture.h"
#include "RegistrationCycle.h"
#include "SystemPrivileges.h"

#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using fixtures::DicomFixtureBuilder;

namespace {

constexpr int kRegisterMs = 20000;
// The last bytes a writer adds after its pause.
constexpr qsizetype kLastBytes = 1024 * 1024;

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SondrixNoLease : public ProgramFixture
{
protected:
    void SetUp() override
    {
        QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
        QARVEL_SKIP_WITHOUT(Privilege::OtherUsers);
        ProgramFixture::SetUp();
    }

    // The registrar as "nobody", the files root's: the kernel refuses it a
    // lease (EACCES).
    void startAsAnotherUser(ChildProcess &sondrix)
    {
        ChildProcess chown;
        ASSERT_TRUE(chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("nobody:nogroup"), root}));
        ASSERT_TRUE(chown.waitForExit(10000));
        ASSERT_EQ(chown.exitCode(), 0) << qPrintable(chown.output());
        ASSERT_TRUE(sondrix.start(QStringLiteral("setpriv"),
                                  {QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                   QStringLiteral("--clear-groups"), root + QStringLiteral("sondrix")},
                                  root))
            << qPrintable(sondrix.error());
    }
};

// A writer that renames its partial file in, holds it open, and appends its
// last bytes after a pause.
struct PausingWriter
{
    PausingWriter(int pause, DicomFixtureBuilder builder) : pauseMs(pause), image(std::move(builder)) {}

    int pauseMs = 0;
    DicomFixtureBuilder image;
    QByteArray whole;
    int fd = -1;

    QString name() const { return image.instanceUidValue() + QStringLiteral(".dcm"); }
};

} // namespace

TEST_F(SondrixNoLease, AWriterThatPausesBeforeItsLastMegabyteEndsWithItsWholeFileStored)
{
    ChildProcess sondrix;
    startAsAnotherUser(sondrix);
    // A second image that reads: the registrar is at work during the pauses.
    drop(DicomFixtureBuilder().size(64, 80));
    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles().isEmpty(); }, kRegisterMs))
        << qPrintable(sondrix.output());

    PausingWriter writers[] = {{8000, DicomFixtureBuilder().size(1024, 1024)},
                               {30000, DicomFixtureBuilder().size(1024, 1024)}};
    QElapsedTimer sinceRenamedIn;
    sinceRenamedIn.start();
    for (PausingWriter &w : writers) {
        const QString staged = staging + w.name();
        w.image.write(staged);
        w.whole = contentOf(staged);
        ASSERT_GT(w.whole.size(), 2 * kLastBytes);
        w.fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(w.fd, 0);
        ASSERT_EQ(::fchown(w.fd, 0, 0), 0);
        const QByteArray partial = w.whole.chopped(kLastBytes);
        ASSERT_EQ(::write(w.fd, partial.constData(), static_cast<size_t>(partial.size())), partial.size());
        Deliver(staged, inbound);
    }
    // Each pause is the writer's own; the registrar looks at the partial file
    // many times meanwhile.
    for (PausingWriter &w : writers) {
        const qint64 left = w.pauseMs - sinceRenamedIn.elapsed();
        if (left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
        ASSERT_TRUE(sondrix.isRunning()) << qPrintable(sondrix.output());
        EXPECT_TRUE(QFile::exists(inbound + w.name())) << w.pauseMs << " ms: not inbound when its writer goes on";
        EXPECT_EQ(FilesIn(failed).join(" ").toStdString(), "") << w.pauseMs << " ms";
        const QByteArray last = w.whole.right(kLastBytes);
        ASSERT_EQ(::write(w.fd, last.constData(), static_cast<size_t>(last.size())), last.size());
        ASSERT_EQ(::close(w.fd), 0);
        w.fd = -1;
    }

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 3 && inboundFiles().isEmpty(); }, kRegisterMs))
        << qPrintable(FilesIn(failed).join(' '));
    for (const PausingWriter &w : writers) {
        SCOPED_TRACE(w.pauseMs);
        EXPECT_EQ(contentOf(storedPath(w.image.studyUidValue(), w.image.instanceUidValue())), w.whole)
            << "not its final bytes";
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM tblImages WHERE ImageUID = ?"), {w.image.instanceUidValue()}),
                  1);
    }
    EXPECT_EQ(FilesIn(failed).join(" ").toStdString(), "");
    EXPECT_EQ(CountLogLines(log, QStringLiteral("not a readable")), 0);
    sondrix.stop(5000);
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
}

TEST_F(SondrixNoLease, AFileThatDoesNotReadIsSetAsideAfterAMinuteUnchangedByRenameWithItsWriter)
{
    ChildProcess sondrix;
    startAsAnotherUser(sondrix);
    // Half an image, whose writer holds it open and never finishes it.
    const DicomFixtureBuilder image = DicomFixtureBuilder().size(256, 320);
    const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
    const QString staged = staging + name;
    image.write(staged);
    const QByteArray half = contentOf(staged).left(60000);
    const int fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 0, 0), 0);
    ASSERT_EQ(::write(fd, half.constData(), static_cast<size_t>(half.size())), half.size());
    struct stat before {};
    ASSERT_EQ(::fstat(fd, &before), 0);
    Deliver(staged, inbound);
    QElapsedTimer sinceRenamedIn;
    sinceRenamedIn.start();

    const QString setAside = failed + name;
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(setAside); },
                          static_cast<int>(CycleOptions::kUnleasedSetAsideMs) + kRegisterMs))
        << qPrintable(sondrix.output());
    EXPECT_GE(sinceRenamedIn.elapsed(), CycleOptions::kUnleasedSetAsideMs);
    EXPECT_EQ(CycleOptions::kUnleasedSetAsideMs, 60000) << "the figure the README gives";
    EXPECT_FALSE(QFile::exists(inbound + name));
    // The file itself, not a copy: what its writer adds now is kept there.
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(setAside).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    ASSERT_EQ(::write(fd, "rest", 4), 4);
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(contentOf(setAside), half + "rest");
    EXPECT_EQ(CountLogLines(log, name), 1) << "named once, when set aside";
    EXPECT_EQ(imageRows(), 0);
    sondrix.stop(5000);
}
