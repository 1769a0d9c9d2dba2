// Sibling-program control on real processes: stand-in programs copied into
// temporary program folders under the siblings' names. Only processes this
// test started from its own folders are ever found or signalled.
#include <LinuxProcessController.h>
#include <ProcessController.h>
#include <SiblingPrograms.h>

#include <ChildProcess.h>

#include <ErrorLog.h>
#include <IniFile.h>
#include <ProgramFolder.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct StubEvent
{
    QString kind;   // "start" or "end"
    QString program;
    qint64 pid = 0;
    qint64 atMs = 0;
    QString store;  // the img_store_dir a start saw
};

class SiblingProcesses : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // If the temporary folder cannot be made, the test stops here, before any program is
        // installed or any folder is set.
        ASSERT_TRUE(m_dir.isValid());
        root = m_dir.path() + '/';
        // Both programs are copied in before the folder is named the program folder, so every
        // lookup made after this finds them there.
        install(root, RegistrarProgram);
        install(root, ReceiverProgram);
        SetProgramFolderForTesting(root);
        SetProcessController(nullptr);
        // The stub reads this variable at start, and the processes the code under test starts take
        // their environment from this process. Clearing it gives each test a SIGTERM delay of 0
        // unless the test sets one.
        qunsetenv("QARVEL_STUB_TERM_DELAY_MS");
    }
    void TearDown() override
    {
        // Whatever is still running of this test's folder goes.
        StopProgram(RegistrarProgram, 500);
        StopProgram(ReceiverProgram, 500);
        qunsetenv("QARVEL_STUB_TERM_DELAY_MS");
        // An empty folder leaves no test folder set for the next test.
        SetProgramFolderForTesting(QString());
    }

    // Copies the stub binary under `name` and makes it executable by its owner only. QFile::copy
    // does not overwrite, so installing the same name twice in one folder fails. A failed
    // assertion here returns only from this helper.
    static void install(const QString &folder, const QString &name)
    {
        const QString target = folder + name;
        ASSERT_TRUE(QFile::copy(QStringLiteral(QARVEL_SIBLING_STUB), target));
        ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    void setStore(const QString &store)
    {
        // The stub reads img_store_dir from this qarvel.ini once, at start, and writes it into its
        // start line.
        WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), store,
                                  root + QStringLiteral("qarvel.ini"));
    }
    // The whole log is read again on each call, so every call sees all events so far. A missing
    // log gives an empty list. The trailing empty line, or any line with fewer than four fields,
    // is skipped. A store containing a space keeps only its first word, because only the fifth
    // field is taken.
    QList<StubEvent> events() const
    {
        QList<StubEvent> list;
        QFile log(root + QStringLiteral("stub-events.log"));
        if (!log.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray &line : log.readAll().split('\n')) {
            const QStringList parts = QString::fromUtf8(line).split(' ');
            if (parts.size() < 4)
                continue;
            list.append({parts.at(0), parts.at(1), parts.at(2).toLongLong(), parts.at(3).toLongLong(),
                         parts.value(4)});
        }
        return list;
    }
    QList<StubEvent> eventsOf(const QString &kind) const
    {
        QList<StubEvent> list;
        for (const StubEvent &e : events())
            if (e.kind == kind)
                list.append(e);
        return list;
    }
    bool waitForStarts(int count) const
    {
        // Polls for up to 10000 ms while processing events, and is true as soon as at least
        // `count` start lines are logged.
        return QTest::qWaitFor([&] { return eventsOf(QStringLiteral("start")).size() >= count; }, 10000);
    }

    QTemporaryDir m_dir;
    QString root;
};

TEST_F(SiblingProcesses, OnlyThisFoldersOwnProgramIsFound)
{
    QTemporaryDir other;
    ASSERT_TRUE(other.isValid());
    // A registrar with the same name in a different folder.
    install(other.path() + '/', RegistrarProgram);
    // A program in this folder whose name only begins with the registrar's name.
    install(root, QStringLiteral("sondrix-old"));

    ChildProcess ours, elsewhere, similar;
    ASSERT_TRUE(ours.start(root + RegistrarProgram, {}, root));
    ASSERT_TRUE(elsewhere.start(other.path() + QStringLiteral("/sondrix"), {}, other.path()));
    ASSERT_TRUE(similar.start(root + QStringLiteral("sondrix-old"), {}, root));

    // The match goes by this folder and the exact name, so of the three only `ours` is found.
    EXPECT_EQ(Processes().FindProcesses(RegistrarProgram), QList<qint64>({ours.pid()}));
    EXPECT_TRUE(Processes().FindProcesses(ReceiverProgram).isEmpty());
    EXPECT_FALSE(Processes().Signal(elsewhere.pid(), RegistrarProgram, ProcessController::StopSignal::Terminate))
        << "another folder's registrar is never signalled";
    // Signal checks that the pid belongs to the named program of this folder, so a prefix-named
    // program in the same folder is refused too.
    EXPECT_FALSE(Processes().Signal(similar.pid(), RegistrarProgram, ProcessController::StopSignal::Terminate));

    // StopDatabaseService stops only `ours`; the other two must still run afterwards.
    StopDatabaseService();
    EXPECT_TRUE(ours.waitForExit(5000));
    EXPECT_TRUE(elsewhere.isRunning());
    EXPECT_TRUE(similar.isRunning());
}

TEST_F(SiblingProcesses, AZombieCountsAsGone)
{
    const QByteArray program = QFile::encodeName(root + RegistrarProgram);
    // Forked and exec'd directly, so that nothing reaps the child until the waitpid at the end.
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::execl(program.constData(), program.constData(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return Processes().FindProcesses(RegistrarProgram).contains(pid); }, 5000));
    ::kill(pid, SIGKILL);
    // Not reaped yet: the process stays a zombie until waitpid below.
    const bool zombie = QTest::qWaitFor(
        [&] {
            QFile status(QStringLiteral("/proc/%1/status").arg(pid));
            // In /proc/<pid>/status, a dead process that has not been reaped shows the state Z.
            return status.open(QIODevice::ReadOnly) && status.readAll().contains("State:\tZ");
        },
        5000);
    EXPECT_TRUE(zombie);
    // A zombie is neither listed nor signalled, even though its /proc entry still exists.
    EXPECT_TRUE(Processes().FindProcesses(RegistrarProgram).isEmpty());
    EXPECT_FALSE(Processes().Signal(pid, RegistrarProgram, ProcessController::StopSignal::Kill));
    int status = 0;
    // Reaps the child, so no zombie outlives the test.
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
}

TEST_F(SiblingProcesses, TheRestartWaitsForTheOldRegistrarAndTheNewOneReadsTheNewStore)
{
    // The stub keeps running for 800 ms after SIGTERM, so the second relaunch takes at least that
    // long only if it waits for the old registrar to exit.
    qputenv("QARVEL_STUB_TERM_DELAY_MS", "800");
    setStore(QStringLiteral("/profiles/one/"));
    ASSERT_TRUE(RelaunchDatabaseService());
    ASSERT_TRUE(waitForStarts(1));

    setStore(QStringLiteral("/profiles/two/"));
    QElapsedTimer restart;
    restart.start();
    ASSERT_TRUE(RelaunchDatabaseService());
    EXPECT_GE(restart.elapsed(), 800) << "the old registrar's last file is waited for";
    ASSERT_TRUE(waitForStarts(2));

    const auto starts = eventsOf(QStringLiteral("start"));
    const auto ends = eventsOf(QStringLiteral("end"));
    ASSERT_EQ(starts.size(), 2);
    ASSERT_EQ(ends.size(), 1);
    EXPECT_EQ(starts[0].store, QStringLiteral("/profiles/one/"));
    EXPECT_EQ(starts[1].store, QStringLiteral("/profiles/two/"));
    EXPECT_EQ(ends[0].pid, starts[0].pid);
    // Both times come from the stubs' own clocks, so the new start must not be earlier than the
    // old end.
    EXPECT_GE(starts[1].atMs, ends[0].atMs) << "the new registrar started before the old one ended";
    EXPECT_EQ(Processes().FindProcesses(RegistrarProgram), QList<qint64>({starts[1].pid}));
}

TEST_F(SiblingProcesses, ARegistrarThatIgnoresTerminationIsKilledAndReplaced)
{
    // A negative delay makes the stub ignore SIGTERM, so only SIGKILL after the grace period can
    // end it.
    qputenv("QARVEL_STUB_TERM_DELAY_MS", "-1");
    ASSERT_TRUE(RelaunchDatabaseService());
    ASSERT_TRUE(waitForStarts(1));
    const qint64 stubborn = eventsOf(QStringLiteral("start")).first().pid;

    QElapsedTimer restart;
    restart.start();
    ASSERT_TRUE(RelaunchDatabaseService());
    EXPECT_GE(restart.elapsed(), SiblingStopGraceMs);
    ASSERT_TRUE(waitForStarts(2));
    // A stub killed by SIGKILL never reaches its end line, so no end is logged.
    EXPECT_TRUE(eventsOf(QStringLiteral("end")).isEmpty()) << "it never ended by itself";
    const QList<qint64> running = Processes().FindProcesses(RegistrarProgram);
    ASSERT_EQ(running.size(), 1);
    EXPECT_NE(running.first(), stubborn);
}

TEST_F(SiblingProcesses, TheReceiverIsStartedOnceAndStopped)
{
    bool started = false;
    ASSERT_TRUE(LaunchImageReceiver(&started));
    EXPECT_TRUE(started);
    ASSERT_TRUE(waitForStarts(1));
    ASSERT_TRUE(LaunchImageReceiver(&started));
    EXPECT_FALSE(started) << "a running receiver is left alone";
    // Gives a wrongly started second receiver time to log a start before the count is checked.
    QTest::qWait(200);
    EXPECT_EQ(eventsOf(QStringLiteral("start")).size(), 1);
    EXPECT_EQ(Processes().FindProcesses(ReceiverProgram).size(), 1);

    StopReceiverService();
    // Checked at once with no wait, so StopReceiverService must return only after the receiver has
    // gone.
    EXPECT_TRUE(Processes().FindProcesses(ReceiverProgram).isEmpty());
    EXPECT_EQ(eventsOf(QStringLiteral("end")).size(), 1);

    // Stopped at log-off, started again by the next login.
    ASSERT_TRUE(LaunchImageReceiver(&started));
    EXPECT_TRUE(started);
    ASSERT_TRUE(waitForStarts(2));
}

TEST_F(SiblingProcesses, AMissingProgramIsLoggedAsAFailureToStart)
{
    QFile::remove(root + RegistrarProgram);
    EXPECT_FALSE(RelaunchDatabaseService());
    // The failure is looked for in the shared error log, by its context and by the full path of
    // the missing program.
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("mGlobal RelaunchDatabaseService")));
    EXPECT_TRUE(text.contains(root + RegistrarProgram));
}

} // namespace
