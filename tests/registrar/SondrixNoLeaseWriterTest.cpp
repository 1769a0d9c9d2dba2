// The installed sondrix running as another user than the owner of the files
// it files, so that it gets no lease on them: a writer that pauses before its
// last bytes loses none of them, however long it pauses, and wherever the
// failed folder is.
#include "ProgramFixture.h"
#include "RegistrationCycle.h"
#include "SystemPrivileges.h"

#include <QHash>
#include <QThread>

#include <algorithm>

#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using fixtures::DicomFixtureBuilder;

namespace {

constexpr int kRegisterMs = 20000;
// The quiet time the registrar runs with here, for its minute.
constexpr qint64 kQuietMs = 8000;
// The last bytes a writer adds after its pause.
constexpr qsizetype kLastBytes = 1024 * 1024;

// A writer that renames its partial file in, holds it open, and writes its
// last bytes after a pause.
struct PausingWriter
{
    PausingWriter(QString how, qint64 pause, DicomFixtureBuilder builder)
        : what(std::move(how)), pauseMs(pause), image(std::move(builder))
    {
    }

    QString what;
    qint64 pauseMs = 0;   // since it was renamed in
    DicomFixtureBuilder image;
    QByteArray whole;
    int fd = -1;
    qint64 closedMs = -1;   // since the start, when it closed the file

    QString name() const { return image.instanceUidValue() + QStringLiteral(".dcm"); }
    QByteArray partial() const { return whole.chopped(kLastBytes); }

    // Writes the image to `staged` and keeps it open as root's, with all but
    // its last bytes.
    void start(const QString &staged)
    {
        image.write(staged);
        whole = FileContent(staged);
        ASSERT_GT(whole.size(), 2 * kLastBytes);
        fd = ::open(QFile::encodeName(staged).constData(), O_WRONLY | O_TRUNC | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::fchown(fd, 0, 0), 0);
        writeAt(0, partial());
    }
    void writeAt(qint64 offset, const QByteArray &bytes)
    {
        ASSERT_EQ(::pwrite(fd, bytes.constData(), static_cast<size_t>(bytes.size()), offset), bytes.size());
    }
    // Its last bytes, and it closes the file.
    void finish(qint64 nowMs)
    {
        writeAt(whole.size() - kLastBytes, whole.right(kLastBytes));
        ASSERT_EQ(::close(fd), 0);
        fd = -1;
        closedMs = nowMs;
    }
    ~PausingWriter()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

class SondrixNoLease : public ProgramFixture
{
protected:
    void SetUp() override
    {
        QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
        QARVEL_SKIP_WITHOUT(Privilege::OtherUsers);
        ProgramFixture::SetUp();
        quietMs = kQuietMs;
    }

    // The registrar as "nobody", the files root's: the kernel refuses it a
    // lease (EACCES). After the shell command `mounts` in a mount namespace
    // of its own, when one is given.
    void startAsAnotherUser(ChildProcess &sondrix, const QString &mounts = {})
    {
        ASSERT_NO_FATAL_FAILURE(giveProgramFolderToNobody());
        ASSERT_NO_FATAL_FAILURE(startSondrixAsNobody(sondrix, mounts));
    }

    // A first image that reads, filed: the registrar is at work.
    void fileAFirstImage(ChildProcess &sondrix)
    {
        drop(DicomFixtureBuilder().size(64, 80));
        ASSERT_TRUE(WaitUntil([&] { return imageRows() == 1 && inboundFiles().isEmpty(); }, kRegisterMs))
            << qPrintable(sondrix.output());
    }
};

} // namespace

TEST_F(SondrixNoLease, AWriterThatPausesBeforeItsLastMegabyteEndsWithItsWholeFileStored)
{
    ChildProcess sondrix;
    startAsAnotherUser(sondrix);
    fileAFirstImage(sondrix);

    // Pauses of 8 s and 30 s at the quiet time of a minute.
    PausingWriter writers[] = {{QStringLiteral("short pause"), kQuietMs * 8 / 60, DicomFixtureBuilder().size(1024, 1024)},
                               {QStringLiteral("half the quiet time"), kQuietMs / 2,
                                DicomFixtureBuilder().size(1024, 1024)}};
    QElapsedTimer sinceRenamedIn;
    sinceRenamedIn.start();
    for (PausingWriter &w : writers) {
        ASSERT_NO_FATAL_FAILURE(w.start(staging + w.name()));
        Deliver(staging + w.name(), inbound);
    }
    // Each pause is the writer's own; the registrar looks at the partial file
    // many times meanwhile.
    for (PausingWriter &w : writers) {
        const qint64 left = w.pauseMs - sinceRenamedIn.elapsed();
        if (left > 0)
            QThread::msleep(static_cast<unsigned long>(left));
        ASSERT_TRUE(sondrix.isRunning()) << qPrintable(sondrix.output());
        EXPECT_TRUE(QFile::exists(inbound + w.name())) << qPrintable(w.what) << ": not inbound when its writer goes on";
        EXPECT_EQ(FilesIn(failed).join(" ").toStdString(), "") << qPrintable(w.what);
        ASSERT_NO_FATAL_FAILURE(w.finish(sinceRenamedIn.elapsed()));
    }

    ASSERT_TRUE(WaitUntil([&] { return imageRows() == 3 && inboundFiles().isEmpty(); }, kRegisterMs))
        << qPrintable(FilesIn(failed).join(' '));
    for (const PausingWriter &w : writers) {
        SCOPED_TRACE(qPrintable(w.what));
        EXPECT_EQ(FileContent(storedPath(w.image.studyUidValue(), w.image.instanceUidValue())), w.whole)
            << "not its final bytes";
        EXPECT_EQ(rowsOf(w.image), 1);
    }
    EXPECT_EQ(FilesIn(failed).join(" ").toStdString(), "");
    EXPECT_EQ(CountLogLines(log, QStringLiteral("not a readable")), 0);
    sondrix.stop(5000);
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
}

TEST_F(SondrixNoLease, AFileThatDoesNotReadIsSetAsideAfterTheQuietTimeUnchangedByRenameWithItsWriter)
{
    EXPECT_EQ(CycleOptions::kUnleasedSetAsideMs, 60000) << "the quiet time docs/registrar.md gives";
    ChildProcess sondrix;
    startAsAnotherUser(sondrix);
    // Half an image, whose writer holds it open and never finishes it.
    const DicomFixtureBuilder image = DicomFixtureBuilder().size(256, 320);
    const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
    const QString staged = staging + name;
    image.write(staged);
    const QByteArray half = FileContent(staged).left(60000);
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
    ASSERT_TRUE(WaitUntil([&] { return QFile::exists(setAside); }, static_cast<int>(kQuietMs) + kRegisterMs))
        << qPrintable(sondrix.output());
    EXPECT_GE(sinceRenamedIn.elapsed(), kQuietMs);
    EXPECT_FALSE(QFile::exists(inbound + name));
    // The file itself, not a copy: what its writer adds now is kept there.
    struct stat after {};
    ASSERT_EQ(::stat(QFile::encodeName(setAside).constData(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0u);
    ASSERT_EQ(::write(fd, "rest", 4), 4);
    ASSERT_EQ(::close(fd), 0);
    EXPECT_EQ(FileContent(setAside), half + "rest");
    EXPECT_EQ(CountLogLines(log, name), 1) << "named once, when set aside";
    EXPECT_EQ(imageRows(), 0);
    sondrix.stop(5000);
}

TEST_F(SondrixNoLease, WritersThatPausePastTheQuietTimeHaveTheirWholeImagesFiledFromTheFailedFolder)
{
    ChildProcess sondrix;
    startAsAnotherUser(sondrix);
    fileAFirstImage(sondrix);

    // Just past the quiet time (its file set aside a moment before its last
    // bytes), twice the quiet time, and past it after truncating the file and
    // writing it anew.
    PausingWriter writers[] = {{QStringLiteral("just past the quiet time"), 0, DicomFixtureBuilder().size(1024, 1024)},
                               {QStringLiteral("twice the quiet time"), 2 * kQuietMs,
                                DicomFixtureBuilder().size(1024, 1024)},
                               {QStringLiteral("past the quiet time after truncating"), 0,
                                DicomFixtureBuilder().size(1024, 1024)}};
    PausingWriter &truncating = writers[2];
    QElapsedTimer sinceRenamedIn;
    sinceRenamedIn.start();
    for (PausingWriter &w : writers) {
        ASSERT_NO_FATAL_FAILURE(w.start(staging + w.name()));
        Deliver(staging + w.name(), inbound);
    }
    QThread::msleep(1000);
    ASSERT_EQ(::ftruncate(truncating.fd, 0), 0);
    ASSERT_NO_FATAL_FAILURE(truncating.writeAt(0, truncating.partial()));

    // A writer pausing past the quiet time finds its file in the failed
    // folder when it goes on; a pause of 0 ends the moment it is there.
    const int waitMs = static_cast<int>(3 * kQuietMs) + kRegisterMs;
    ASSERT_TRUE(WaitUntil([&] {
        for (PausingWriter &w : writers) {
            if (w.fd < 0 || sinceRenamedIn.elapsed() < w.pauseMs || !QFile::exists(failed + w.name()))
                continue;
            EXPECT_GE(sinceRenamedIn.elapsed(), kQuietMs) << qPrintable(w.what);
            w.finish(sinceRenamedIn.elapsed());
        }
        return std::all_of(std::begin(writers), std::end(writers), [](const PausingWriter &w) { return w.fd < 0; });
    }, waitMs)) << "not set aside at the quiet time: " << qPrintable(inboundFiles().join(' '));

    // Each is filed, the whole image, once it has been quiet again.
    QHash<QString, qint64> filedMs;
    ASSERT_TRUE(WaitUntil([&] {
        for (const PausingWriter &w : writers)
            if (!filedMs.contains(w.name()) && rowsOf(w.image) == 1)
                filedMs.insert(w.name(), sinceRenamedIn.elapsed());
        return filedMs.size() == static_cast<qsizetype>(std::size(writers));
    }, waitMs)) << "still in the failed folder: " << qPrintable(FilesIn(failed).join(' '));
    for (const PausingWriter &w : writers) {
        SCOPED_TRACE(qPrintable(w.what));
        const qint64 afterClose = filedMs.value(w.name()) - w.closedMs;
        std::cout << qPrintable(w.what) << ": filed " << afterClose << " ms after its writer closed the file"
                  << std::endl;
        EXPECT_LT(afterClose, kQuietMs + 10000);
        EXPECT_EQ(FileContent(storedPath(w.image.studyUidValue(), w.image.instanceUidValue())), w.whole);
        EXPECT_EQ(rowsOf(w.image), 1);
        EXPECT_EQ(CountLogLines(log, w.name() + QStringLiteral(" was set aside unreadable and changed in the failed "
                                                               "folder")),
                  1);
    }
    EXPECT_TRUE(WaitUntil([&] { return inboundFiles().isEmpty(); }, kRegisterMs));
    EXPECT_EQ(FilesIn(failed).join(" ").toStdString(), "");
    sondrix.stop(5000);
    EXPECT_EQ(StoreDisagreements(store, database).join('\n').toStdString(), "");
}

TEST_F(SondrixNoLease, OnAnotherFileSystemAFileItsWriterHoldsStaysInboundAndIsFiledWholeOnceItsWriterCloses)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    // The failed folder a tmpfs of the registrar's own mount namespace.
    ASSERT_TRUE(QDir().mkpath(failed));
    ChildProcess sondrix;
    startAsAnotherUser(sondrix,
                       QStringLiteral("mount -t tmpfs -o size=32m,mode=0755,uid=65534,gid=65534 tmpfs '%1'").arg(failed));
    const QString seenFailed = QStringLiteral("/proc/%1/root").arg(sondrix.pid()) + failed;
    fileAFirstImage(sondrix);
    // An earlier bad copy of an image set aside there, and a later one of
    // root's inbound that cannot be set aside without a lease.
    const DicomFixtureBuilder image = DicomFixtureBuilder().size(64, 80);
    const QString earlier = seenFailed + image.instanceUidValue() + QStringLiteral(".dcm");
    {
        QFile f(earlier);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the earlier copy");
    }
    const QString again = drop(DicomFixtureBuilder(image).studyUid(QStringLiteral("1.2.abc")), QStringLiteral("again.dcm"));
    ASSERT_EQ(::chown(QFile::encodeName(again).constData(), 0, 0), 0);

    PausingWriter writer(QStringLiteral("past the quiet time"), 0, DicomFixtureBuilder().size(1024, 1024));
    ASSERT_NO_FATAL_FAILURE(writer.start(staging + writer.name()));
    Deliver(staging + writer.name(), inbound);
    QElapsedTimer sinceRenamedIn;
    sinceRenamedIn.start();
    // At the quiet time the file cannot be renamed into the failed folder.
    const QString line = writer.name() + QStringLiteral(" cannot be renamed into the failed folder");
    ASSERT_TRUE(WaitUntil([&] { return CountLogLines(log, line) == 1 || !QFile::exists(inbound + writer.name()); },
                          static_cast<int>(kQuietMs) + kRegisterMs))
        << qPrintable(sondrix.output());
    EXPECT_GE(sinceRenamedIn.elapsed(), kQuietMs);
    ASSERT_NO_FATAL_FAILURE(writer.finish(sinceRenamedIn.elapsed()));

    ASSERT_TRUE(WaitUntil([&] { return rowsOf(writer.image) == 1; }, kRegisterMs))
        << "not filed; the failed folder holds " << QFileInfo(seenFailed + writer.name()).size() << " of "
        << writer.whole.size() << " bytes";
    EXPECT_EQ(FileContent(storedPath(writer.image.studyUidValue(), writer.image.instanceUidValue())), writer.whole);
    EXPECT_TRUE(WaitUntil([&] { return !QFile::exists(inbound + writer.name()); }, kRegisterMs));
    EXPECT_EQ(CountLogLines(log, line), 1);

    EXPECT_TRUE(QFile::exists(again)) << "copied without a lease";
    EXPECT_EQ(FileContent(earlier), QByteArray("the earlier copy"));
    EXPECT_EQ(CountLogLines(log, QStringLiteral("again.dcm cannot be renamed into the failed folder")), 1);
    EXPECT_EQ(QDir(seenFailed).entryList(QDir::Files | QDir::Hidden),
              QStringList{image.instanceUidValue() + QStringLiteral(".dcm")});
    EXPECT_EQ(imageRows(), 2);
    sondrix.stop(5000);
}
