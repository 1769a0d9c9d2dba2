// Setting a file aside into the failed folder: by rename, so that whoever
// still holds the file keeps it; a copy only where the rename is refused.
#include "AppError.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"
#include "RegistrationCycle.h"
#include "StoreFiles.h"
#include "StudyDatabase.h"
#include "SystemPrivileges.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// The uid and gid used as the other owner and the other user throughout these tests.
constexpr uid_t kNobody = 65534;

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    // Gives 0 when stat fails; the tests compare it with the inode of a file that exists.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Sets `source` aside to `target` as the user "nobody" (in a child
// process); true when the outcome is `expected`, else says what it was.
::testing::AssertionResult setAsideAsNobody(const QString &source, const QString &target, SetAside expected)
{
    // Only the child drops to nobody; the parent keeps its identity, and the child's result comes
    // back through its exit status.
    const pid_t child = ::fork();
    if (child < 0)
        return ::testing::AssertionFailure() << "no child process";
    if (child == 0) {
        // The call as that user; its outcome as the exit code.
        int code = 100;
        // The group is dropped first, because once the uid is nobody the process may no longer
        // change its group ids; if either call fails the code stays 100.
        if (::setresgid(kNobody, kNobody, kNobody) == 0 && ::setresuid(kNobody, kNobody, kNobody) == 0) {
            try {
                // The SetAside value becomes the exit code, which the parent compares as the 8-bit
                // status waitpid reports.
                code = static_cast<int>(SetFileAside(source, target));
            } catch (const AppError &) {
                code = 101;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    // A child ended by a signal counts as not ended.
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return ::testing::AssertionFailure() << "the child process did not end";
    if (WEXITSTATUS(status) == static_cast<int>(expected))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "outcome " << WEXITSTATUS(status) << " (100: not nobody, 101: an error), "
                                         << static_cast<int>(expected) << " expected";
}

class SetAsideFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Every path ends in '/', so names are appended directly; the mkpath of failed also
        // creates inbound.
        root = m_dir.path() + '/';
        inbound = root + QStringLiteral("temp/");
        failed = inbound + QStringLiteral("failed/");
        ASSERT_TRUE(QDir().mkpath(failed));
    }

    // Empty when `folder` was made and lies on another file system than the
    // inbound folder; else why not.
    QString whyNotElsewhere(const QTemporaryDir &folder) const
    {
        if (!folder.isValid())
            return QStringLiteral("no /dev/shm to set files aside on another file system");
        struct stat a {}, b {};
        // A stat failure gives the same answer as a shared device; the test runs only when the
        // st_dev values differ.
        if (::stat(QFile::encodeName(inbound).constData(), &a) != 0
            || ::stat(QFile::encodeName(folder.path()).constData(), &b) != 0 || a.st_dev == b.st_dev)
            return QStringLiteral("/dev/shm is on the file system of the temporary folder");
        return {};
    }

    QTemporaryDir m_dir;
    QString root, inbound, failed;
};

} // namespace

TEST_F(SetAsideFiles, AFileOfAnotherOwnerThatAWriterHoldsIsRenamedAndKeepsTheWritersBytes)
{
    QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
    const QString source = inbound + QStringLiteral("a.dcm");
    ASSERT_TRUE(WriteFileBytes(source, "first part "));
    ASSERT_EQ(::chown(QFile::encodeName(source).constData(), kNobody, kNobody), 0);
    // The writer keeps an O_APPEND descriptor open across the set-aside, as a receiver still
    // writing would.
    const int writer = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const ino_t inode = inodeOf(source);

    EXPECT_EQ(SetFileAside(source, failed + QStringLiteral("a.dcm")), SetAside::Renamed);
    EXPECT_FALSE(QFile::exists(source));
    // The same inode means a rename, not a copy.
    EXPECT_EQ(inodeOf(failed + QStringLiteral("a.dcm")), inode);
    // These bytes are written after the move and land in the set-aside file because the descriptor
    // follows the inode: 11 bytes before, 12 after.
    ASSERT_EQ(::write(writer, "and the rest", 12), 12);
    ASSERT_EQ(::close(writer), 0);
    EXPECT_EQ(FileContent(failed + QStringLiteral("a.dcm")), QByteArray("first part and the rest"));
}

TEST_F(SetAsideFiles, OnAnotherFileSystemTheFileIsCopiedAndTheOriginalRemoved)
{
    // A folder on /dev/shm serves as another file system, where a rename cannot work and a copy is
    // needed; the test skips when it is not one.
    const QTemporaryDir elsewhere(QStringLiteral("/dev/shm/set-aside-XXXXXX"));
    if (const QString why = whyNotElsewhere(elsewhere); !why.isEmpty())
        GTEST_SKIP() << qPrintable(why);
    const QString source = inbound + QStringLiteral("a.dcm");
    const QString target = elsewhere.filePath(QStringLiteral("a.dcm"));
    ASSERT_TRUE(WriteFileBytes(source, "whole"));
    // The existing target must be replaced by the copy.
    ASSERT_TRUE(WriteFileBytes(target, "an older one"));
    EXPECT_EQ(SetFileAside(source, target), SetAside::Copied);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(FileContent(target), QByteArray("whole"));
    // Hidden names are included, so a temporary copy left beside the target would show here.
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.dcm")});
}

TEST_F(SetAsideFiles, OnAnotherFileSystemAFileAWriterMayHoldIsNotCopiedAndKeepsTheWritersBytes)
{
    const QTemporaryDir elsewhere(QStringLiteral("/dev/shm/set-aside-XXXXXX"));
    if (const QString why = whyNotElsewhere(elsewhere); !why.isEmpty())
        GTEST_SKIP() << qPrintable(why);
    const QString target = elsewhere.filePath(QStringLiteral("a.dcm"));
    ASSERT_TRUE(WriteFileBytes(target, "an earlier one"));

    // Its writer holds it open: no lease is to be had.
    const QString source = inbound + QStringLiteral("a.dcm");
    ASSERT_TRUE(WriteFileBytes(source, "first part "));
    const int writer = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(SetFileAside(source, target), SetAside::MayBeWritten);
    ASSERT_EQ(::write(writer, "and the rest", 12), 12);
    ASSERT_EQ(::close(writer), 0);
    // The source still gets the writer's later bytes, which shows it was neither moved nor
    // removed.
    EXPECT_EQ(FileContent(source), QByteArray("first part and the rest")) << "the writer's bytes are lost";
    EXPECT_EQ(FileContent(target), QByteArray("an earlier one"));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.dcm")});

    // Another user's file, set aside by a registrar that gets no lease on it.
    if (!WhyRefused(Privilege::FileOwners).isEmpty() || !WhyRefused(Privilege::OtherUsers).isEmpty())
        return;
    // These modes let nobody reach root, write in inbound and elsewhere, and read the source,
    // which root owns. The writer is already closed, so the refused lease alone is left to stop
    // the copy.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(inbound).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    EXPECT_TRUE(setAsideAsNobody(source, target, SetAside::MayBeWritten)) << "copied without a lease";
    EXPECT_EQ(FileContent(source), QByteArray("first part and the rest"));
    EXPECT_EQ(FileContent(target), QByteArray("an earlier one"));
}

TEST_F(SetAsideFiles, InAStickyFolderAFileThatCannotBeRemovedStaysInboundWithoutACopy)
{
    QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
    QARVEL_SKIP_WITHOUT(Privilege::OtherUsers);
    // The inbound folder sticky and root's, the file root's, the registrar
    // another user: the kernel refuses it the rename and the removal.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    // 01777 sets the sticky bit: only the owner of an entry or of the folder may remove or rename
    // it, so nobody can read the file but cannot move it.
    ASSERT_EQ(::chmod(QFile::encodeName(inbound).constData(), 01777), 0);
    // failed belongs to nobody, so the target folder is writable and the refusal can come only
    // from the inbound side.
    ASSERT_EQ(::chown(QFile::encodeName(failed).constData(), kNobody, kNobody), 0);
    const QString source = inbound + QStringLiteral("a.dcm");
    ASSERT_TRUE(WriteFileBytes(source, "unreadable"));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    EXPECT_TRUE(setAsideAsNobody(source, failed + QStringLiteral("a.dcm"), SetAside::Refused)) << "not refused";
    EXPECT_EQ(FileContent(source), QByteArray("unreadable"));
    // Hidden names are included, so even a temporary copy left in failed would fail this check.
    EXPECT_EQ(QDir(failed).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no copy beside the original";
}

TEST_F(SetAsideFiles, TheCycleSetsAsideADamagedFileOfAnotherOwnerAsItselfNotAsACopy)
{
    QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
    // This fixture is not SondrixFolderTest, so the program folder, error log and toolkit are set
    // up here and the program folder is cleared at the end.
    SetProgramFolderForTesting(m_dir.path());
    SetErrorLogProgram(ErrorLogProgram::Sondrix);
    dicom::InitialiseDicomToolkit();
    SondrixConfig config;
    config.inboundPath = inbound;
    config.failedPath = failed;
    config.imageStorePath = root + QStringLiteral("profile/images/");
    config.databasePath = root + QStringLiteral("profile/qarveldat.mdb");
    ASSERT_TRUE(QDir().mkpath(config.imageStorePath));
    StudyDatabase::WriteTemplate(config.databasePath);
    CycleOptions options;
    options.steadyMs = 0;
    const QString damaged = inbound + QStringLiteral("half.dcm");
    // A 128-byte zero preamble and the DICM prefix with no data elements after it: the file starts
    // like DICOM but holds nothing to parse.
    ASSERT_TRUE(WriteFileBytes(damaged, QByteArray(128, '\0') + "DICM"));
    ASSERT_EQ(::chown(QFile::encodeName(damaged).constData(), kNobody, kNobody), 0);
    Age(damaged, 120);
    const ino_t inode = inodeOf(damaged);
    {
        RegistrationCycle cycle(config, options);
        cycle.Timer1_Timer();
        cycle.Timer1_Timer();
    }
    EXPECT_FALSE(QFile::exists(damaged));
    // The inode under failed shows that the cycle renamed the file rather than copying it.
    EXPECT_EQ(inodeOf(failed + QStringLiteral("half.dcm")), inode) << "copied, not moved";
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("half.dcm")), 1);
    SetProgramFolderForTesting(QString());
}
