// The workstation keeps its siblings running while a user is logged in: a
// sibling that ends is started again, with a log line, never in a tight loop,
// and never once log-off or shutdown stopped it on purpose.
#include "LoginFixture.h"

#include <LoginSequence.h>
#include <SiblingPrograms.h>
#include <SiblingWatch.h>

#include <QtTest/QTest>

namespace {

class SiblingWatch : public LoginFixture
{
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        SetSiblingWatchClock([this] { return clockMs; });
    }
    void TearDown() override
    {
        SetSiblingWatchClock({});
        LoginFixture::TearDown();
    }
    // The running process of `program` ends by itself (a crash, a kill).
    void end(const QString &program)
    {
        for (auto &p : processes->processes)
            if (p.program == program)
                p.alive = false;
    }
    // Checks once a second from now to `untilMs`; `crashing` ends at once
    // whatever a check started, as a program whose port is taken would.
    void runUntil(qint64 untilMs, const QString &crashing = QString())
    {
        for (; clockMs <= untilMs; clockMs += SiblingWatchIntervalMs) {
            CheckWatchedSiblings();
            if (!crashing.isEmpty())
                end(crashing);
        }
        clockMs = untilMs;
    }
    QStringList starts(const QString &program) const
    {
        return processes->events.filter(QStringLiteral("start ") + program);
    }
    int restartLines() const { return static_cast<int>(logText().count(QStringLiteral("starting it again"))); }

    qint64 clockMs = 0;
};

TEST_F(SiblingWatch, ALoggedInSessionRestartsASiblingThatEndedAndLogsIt)
{
    ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    ASSERT_TRUE(IsSiblingWatched(RegistrarProgram));
    ASSERT_TRUE(IsSiblingWatched(ReceiverProgram));
    processes->events.clear();

    runUntil(10000);
    EXPECT_TRUE(processes->events.isEmpty()) << "running siblings are left alone";

    for (const QString &program : {ReceiverProgram, RegistrarProgram}) {
        processes->events.clear();
        end(program);
        ASSERT_EQ(processes->running(program), 0);
        runUntil(clockMs + SiblingWatchIntervalMs);
        EXPECT_EQ(processes->running(program), 1) << qPrintable(program);
        EXPECT_EQ(processes->events.size(), 1) << "only a start: " << qPrintable(processes->events.join(';'));
        EXPECT_TRUE(logText().contains(program + QStringLiteral(" is not running while a user is logged in")));
        EXPECT_TRUE(logText().contains(QStringLiteral("mGlobal SiblingWatch")));
    }
}

TEST_F(SiblingWatch, ASiblingThatKeepsEndingIsRestartedEverFewerTimes)
{
    WatchSibling(ReceiverProgram);
    runUntil(60000, ReceiverProgram);
    // At 0 s, then 5, 15 and 35 s: every wait twice the one before.
    EXPECT_EQ(starts(ReceiverProgram).size(), 4) << qPrintable(processes->events.join(';'));
    EXPECT_EQ(restartLines(), 1) << "one line for the episode, not one per restart";

    runUntil(24L * 3600 * 1000, ReceiverProgram);
    const auto perDay = starts(ReceiverProgram).size();
    EXPECT_LE(perDay, 4 + 24 * 3600 / (SiblingRestartMaxMs / 1000) + 8) << "the wait stops growing at its cap";
    EXPECT_GE(perDay, 24 * 3600 / (SiblingRestartMaxMs / 1000)) << "yet it is still tried";
    EXPECT_EQ(restartLines(), 1);

    // Once it stays up for a while, the next end is answered soon again.
    runUntil(clockMs + SiblingRestartMaxMs + SiblingWatchIntervalMs);
    ASSERT_EQ(processes->running(ReceiverProgram), 1);
    runUntil(clockMs + SiblingSteadyMs);
    processes->events.clear();
    end(ReceiverProgram);
    runUntil(clockMs + SiblingWatchIntervalMs);
    EXPECT_EQ(processes->running(ReceiverProgram), 1);
    EXPECT_EQ(restartLines(), 2) << "an end after a steady run begins a new episode";
}

TEST_F(SiblingWatch, RestartsOfOneSiblingAreAtLeastTheMinimumApart)
{
    WatchSibling(RegistrarProgram);
    QList<qint64> startTimes;
    processes->onStart = [&](const QString &) { startTimes << clockMs; };
    for (int i = 0; i < 20; ++i) {
        end(RegistrarProgram);
        runUntil(clockMs + SiblingWatchIntervalMs);
    }
    ASSERT_GE(startTimes.size(), 2);
    for (qsizetype i = 1; i < startTimes.size(); ++i)
        EXPECT_GE(startTimes[i] - startTimes[i - 1], SiblingRestartMinMs);
}

TEST_F(SiblingWatch, LogOffAndAFailedLoginStopWatching)
{
    ASSERT_EQ(LogIn(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);
    // Log-off and shutdown stop both siblings.
    StopDatabaseService();
    StopReceiverService();
    EXPECT_FALSE(IsSiblingWatched(RegistrarProgram));
    EXPECT_FALSE(IsSiblingWatched(ReceiverProgram));
    processes->events.clear();
    runUntil(60000);
    EXPECT_TRUE(processes->events.isEmpty());

    // A login that fails after the siblings started watches nothing.
    usersSql(QStringLiteral("UPDATE tblPresets SET wl_func_4 = '2300' WHERE KeyUserID = ?"), {bobId});
    EXPECT_EQ(LogIn(QStringLiteral("bob"), QStringLiteral("secret")), LoginResult::Incomplete);
    EXPECT_FALSE(IsSiblingWatched(RegistrarProgram));
    EXPECT_FALSE(IsSiblingWatched(ReceiverProgram));
    processes->events.clear();
    runUntil(clockMs + 60000);
    EXPECT_TRUE(processes->events.isEmpty());
    EXPECT_EQ(restartLines(), 0);
}

TEST_F(SiblingWatch, AStartThatFailsIsLoggedAndTriedAgainLater)
{
    WatchSibling(RegistrarProgram);
    processes->failingStarts << RegistrarProgram;
    runUntil(6000);
    EXPECT_EQ(static_cast<int>(logText().count(QStringLiteral("Cannot start sondrix"))), 2);
    processes->failingStarts.clear();
    runUntil(20000);
    EXPECT_EQ(processes->running(RegistrarProgram), 1);
}

TEST_F(SiblingWatch, TheWatchRunsOnItsOwnTimer)
{
    SetSiblingWatchClock({});
    WatchSibling(ReceiverProgram);
    ASSERT_TRUE(QTest::qWaitFor([&] { return processes->running(ReceiverProgram) == 1; }, 5000));
    end(ReceiverProgram);
    EXPECT_FALSE(QTest::qWaitFor([&] { return processes->running(ReceiverProgram) == 1; }, SiblingRestartMinMs / 2))
        << "not again within the minimum wait";
    EXPECT_TRUE(QTest::qWaitFor([&] { return processes->running(ReceiverProgram) == 1; }, SiblingRestartMinMs + 3000));
    UnwatchSibling(ReceiverProgram);
}

} // namespace
