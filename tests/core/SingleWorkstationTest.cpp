// One workstation per program folder: the lock, and what a refused start
// tells and logs.
#include <SingleWorkstation.h>

#include <ErrorLog.h>
#include <MessageService.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <RecordingMessageService.h>

#include <gtest/gtest.h>

namespace {

// Points the program folder at a fresh temporary directory and installs a RecordingMessageService,
// so messages are recorded instead of shown. TearDown undoes both.
class SingleWorkstation : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        SetProgramFolderForTesting(m_folder.path());
        auto service = std::make_unique<RecordingMessageService>();
        // The raw pointer is taken before ownership moves into SetMessageService. It stays valid
        // until TearDown replaces the service.
        messages = service.get();
        SetMessageService(std::move(service));
    }
    void TearDown() override
    {
        SetMessageService(nullptr);
        SetProgramFolderForTesting(QString());
    }
    QString logText() const
    {
        // Reads the whole error log, or returns an empty string when it cannot be opened.
        QFile file(ErrorLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_folder;
    RecordingMessageService *messages = nullptr;
};

TEST_F(SingleWorkstation, TheFirstStartHoldsTheFolderAndASecondIsToldAndRefused)
{
    auto first = LockWorkstationFolder();
    ASSERT_TRUE(first);
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_EQ(first->LockFile(), QDir(m_folder.path()).filePath(QStringLiteral(".qarvel.lock")));

    // The first lock is still alive, so this start is refused. It shows exactly one Exclamation
    // message and logs a line whose trimmed text ends with "Sub Main".
    EXPECT_FALSE(LockWorkstationFolder());
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, WorkstationAlreadyRunningMessage());
    EXPECT_EQ(messages->shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(messages->shown[0].title, QStringLiteral("Pellinor"));
    EXPECT_TRUE(logText().contains(QStringLiteral("Another workstation runs from this program folder")));
    EXPECT_TRUE(logText().trimmed().endsWith(QStringLiteral("Sub Main")));

    // The lock goes with its holder; the next start may run.
    first.reset();
    // Clearing the messages makes the check below see only what the third start shows.
    messages->shown.clear();
    EXPECT_TRUE(LockWorkstationFolder());
    EXPECT_TRUE(messages->shown.empty());
}

TEST_F(SingleWorkstation, ALockFileThatCannotBeOpenedIsNamedWithItsReason)
{
    // A folder in the lock file's place cannot be opened for writing, not even by root.
    ASSERT_TRUE(QDir(m_folder.path()).mkdir(QStringLiteral(".qarvel.lock")));
    EXPECT_FALSE(LockWorkstationFolder());
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].icon, MessageIcon::Critical);
    EXPECT_TRUE(messages->shown[0].text.contains(WorkstationLockPath()));
    // The message names the lock path and the operating system's reason, matched as the text "Is a
    // directory".
    EXPECT_TRUE(messages->shown[0].text.contains(QStringLiteral("Is a directory")));
    EXPECT_TRUE(logText().contains(QStringLiteral("Cannot open the lock file")));
    // A lock that cannot be opened is logged as such, not as a running workstation.
    EXPECT_FALSE(logText().contains(QStringLiteral("Another workstation")));
}

TEST(InstanceLock, TellsAHeldLockFromOneThatCannotBeOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("x.lock"));
    InstanceLock first(file);
    EXPECT_EQ(first.state(), InstanceLock::State::Held);
    // A second lock on the same file in the same process still reports HeldByAnother, with an
    // empty reason.
    InstanceLock second(file);
    EXPECT_EQ(second.state(), InstanceLock::State::HeldByAnother);
    EXPECT_TRUE(second.Reason().isEmpty());
    // The parent folder does not exist, so the lock is Unavailable and carries a non-empty reason.
    InstanceLock nowhere(dir.filePath(QStringLiteral("missing/x.lock")));
    EXPECT_EQ(nowhere.state(), InstanceLock::State::Unavailable);
    EXPECT_FALSE(nowhere.Reason().isEmpty());
}

} // namespace
