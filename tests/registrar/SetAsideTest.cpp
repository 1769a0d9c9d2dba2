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

constexpr uid_t kNobody = 65534;

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

class SetAsideFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path() + '/';
        inbound = root + QStringLiteral("temp/");
        failed = inbound + QStringLiteral("failed/");
        ASSERT_TRUE(QDir().mkpath(failed));
    }

    QTemporaryDir m_dir;
    QString root, inbound, failed;
};

} // namespace

TEST_F(SetAsideFiles, AFileOfAnotherOwnerThatAWriterHoldsIsRenamedAndKeepsTheWritersBytes)
{
    QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
    const QString source = inbound + QStringLiteral("a.dcm");
    ASSERT_TRUE(writeFile(source, "first part "));
    ASSERT_EQ(::chown(QFile::encodeName(source).constData(), kNobody, kNobody), 0);
    const int writer = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    const ino_t inode = inodeOf(source);

    EXPECT_EQ(SetFileAside(source, failed + QStringLiteral("a.dcm")), SetAside::Renamed);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(inodeOf(failed + QStringLiteral("a.dcm")), inode);
    ASSERT_EQ(::write(writer, "and the rest", 12), 12);
    ASSERT_EQ(::close(writer), 0);
    EXPECT_EQ(contentOf(failed + QStringLiteral("a.dcm")), QByteArray("first part and the rest"));
}

TEST_F(SetAsideFiles, OnAnotherFileSystemTheFileIsCopiedAndTheOriginalRemoved)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/set-aside-XXXXXX"));
    if (!elsewhere.isValid())
        GTEST_SKIP() << "no /dev/shm to set files aside on another file system";
    struct stat a {}, b {};
    ASSERT_EQ(::stat(QFile::encodeName(inbound).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere.path()).constData(), &b), 0);
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is on the file system of the temporary folder";
    const QString source = inbound + QStringLiteral("a.dcm");
    const QString target = elsewhere.filePath(QStringLiteral("a.dcm"));
    ASSERT_TRUE(writeFile(source, "whole"));
    ASSERT_TRUE(writeFile(target, "an older one"));
    EXPECT_EQ(SetFileAside(source, target), SetAside::Copied);
    EXPECT_FALSE(QFile::exists(source));
    EXPECT_EQ(contentOf(target), QByteArray("whole"));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.dcm")});
}

TEST_F(SetAsideFiles, OnAnotherFileSystemAFileAWriterMayHoldIsNotCopiedAndKeepsTheWritersBytes)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/set-aside-XXXXXX"));
    if (!elsewhere.isValid())
        GTEST_SKIP() << "no /dev/shm to set files aside on another file system";
    struct stat a {}, b {};
    ASSERT_EQ(::stat(QFile::encodeName(inbound).constData(), &a), 0);
    ASSERT_EQ(::stat(QFile::encodeName(elsewhere.path()).constData(), &b), 0);
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "/dev/shm is on the file system of the temporary folder";
    const QString target = elsewhere.filePath(QStringLiteral("a.dcm"));
    ASSERT_TRUE(writeFile(target, "an earlier one"));

    // Its writer holds it open: no lease is to be had.
    const QString source = inbound + QStringLiteral("a.dcm");
    ASSERT_TRUE(writeFile(source, "first part "));
    const int writer = ::open(QFile::encodeName(source).constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(SetFileAside(source, target), SetAside::MayBeWritten);
    ASSERT_EQ(::write(writer, "and the rest", 12), 12);
    ASSERT_EQ(::close(writer), 0);
    EXPECT_EQ(contentOf(source), QByteArray("first part and the rest")) << "the writer's bytes are lost";
    EXPECT_EQ(contentOf(target), QByteArray("an earlier one"));
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("a.dcm")});

    // Another user's file, set aside by a registrar that gets no lease on it.
    if (!WhyRefused(Privilege::FileOwners).isEmpty() || !WhyRefused(Privilege::OtherUsers).isEmpty())
        return;
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(inbound).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int code = 10;
        if (::setresgid(kNobody, kNobody, kNobody) == 0 && ::setresuid(kNobody, kNobody, kNobody) == 0) {
            try {
                code = SetFileAside(source, target) == SetAside::MayBeWritten ? 20 : 21;
            } catch (const AppError &) {
                code = 22;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 20) << "copied without a lease";
    EXPECT_EQ(contentOf(source), QByteArray("first part and the rest"));
    EXPECT_EQ(contentOf(target), QByteArray("an earlier one"));
}

TEST_F(SetAsideFiles, InAStickyFolderAFileThatCannotBeRemovedStaysInboundWithoutACopy)
{
    QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
    QARVEL_SKIP_WITHOUT(Privilege::OtherUsers);
    // The inbound folder sticky and root's, the file root's, the registrar
    // another user: the kernel refuses it the rename and the removal.
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(inbound).constData(), 01777), 0);
    ASSERT_EQ(::chown(QFile::encodeName(failed).constData(), kNobody, kNobody), 0);
    const QString source = inbound + QStringLiteral("a.dcm");
    ASSERT_TRUE(writeFile(source, "unreadable"));
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0644), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The call as that user; its outcome as the exit code.
        int code = 10;
        if (::setresgid(kNobody, kNobody, kNobody) == 0 && ::setresuid(kNobody, kNobody, kNobody) == 0) {
            try {
                code = SetFileAside(source, failed + QStringLiteral("a.dcm")) == SetAside::Refused ? 20 : 21;
            } catch (const AppError &) {
                code = 22;
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 20) << "not refused";
    EXPECT_EQ(contentOf(source), QByteArray("unreadable"));
    EXPECT_EQ(QDir(failed).entryList(QDir::Files | QDir::Hidden), QStringList()) << "no copy beside the original";
}

TEST_F(SetAsideFiles, TheCycleSetsAsideADamagedFileOfAnotherOwnerAsItselfNotAsACopy)
{
    QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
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
    ASSERT_TRUE(writeFile(damaged, QByteArray(128, '\0') + "DICM"));
    ASSERT_EQ(::chown(QFile::encodeName(damaged).constData(), kNobody, kNobody), 0);
    Age(damaged, 120);
    const ino_t inode = inodeOf(damaged);
    {
        RegistrationCycle cycle(config, options);
        cycle.Timer1_Timer();
        cycle.Timer1_Timer();
    }
    EXPECT_FALSE(QFile::exists(damaged));
    EXPECT_EQ(inodeOf(failed + QStringLiteral("half.dcm")), inode) << "copied, not moved";
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("half.dcm")), 1);
    SetProgramFolderForTesting(QString());
}
