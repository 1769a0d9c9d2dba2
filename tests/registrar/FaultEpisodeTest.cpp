// When the registrar tries again during a fault of the database or the store.
#include "FaultEpisode.h"

#include <gtest/gtest.h>

namespace {

// Gives the episode a clock and a free-byte count that the test sets directly; the episode reads
// both through the callbacks.
struct Disk
{
    qint64 nowMs = 0;
    std::optional<qint64> freeBytes;
    // The lambdas capture this, so changes to nowMs or freeBytes are seen at the next RetryDue
    // call.
    FaultEpisode episode{[this] { return nowMs; }, [this](const QString &) { return freeBytes; }};

    // The first moment from now (in 50 ms steps) at which a retry is due.
    qint64 nextRetryMs(qint64 limitMs = 120000)
    {
        // Moves the clock in 50 ms steps and returns the absolute time at which a retry comes due;
        // nowMs is left there, so the next call measures from that moment. It returns -1 if
        // nothing is due within limitMs.
        for (const qint64 start = nowMs; nowMs - start <= limitMs; nowMs += 50)
            if (episode.RetryDue([](const QString &) { return true; }))
                return nowMs;
        return -1;
    }
};

} // namespace

TEST(FaultEpisode, RetriesStartAtOneCycleAndDoubleToThirtySeconds)
{
    Disk disk;
    EXPECT_TRUE(disk.episode.RetryDue([](const QString &) { return true; })) << "no episode: always";
    EXPECT_TRUE(disk.episode.Failed(true)) << "the first failure begins the episode";
    // Each wait doubles from 250 ms; 16000 doubled would be 32000, so it is capped at 30000.
    const qint64 expectedWaits[] = {250, 500, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
    for (const qint64 wait : expectedWaits) {
        const qint64 failedAt = disk.nowMs;
        EXPECT_EQ(disk.nextRetryMs() - failedAt, wait);
        EXPECT_FALSE(disk.episode.Failed(true)) << "the episode goes on";
        // Calling Failed(false) right after Failed(true) in the same attempt neither starts a new
        // episode nor lengthens the wait.
        EXPECT_FALSE(disk.episode.Failed(false)) << "a second fault of one attempt counts once";
    }
    disk.episode.HoldBack({QStringLiteral("a.dcm"), QStringLiteral("b.dcm")});
    // Held-back files count once per name, so a.dcm given twice leaves a total of 2.
    disk.episode.HoldBack({QStringLiteral("a.dcm")});
    disk.nowMs += 1000;
    const auto ended = disk.episode.End();
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(ended->files, 2);
    EXPECT_EQ(ended->ms, disk.nowMs);
    EXPECT_FALSE(disk.episode.End().has_value()) << "ended once";
    // The waits add up to 250 + ... + 16000 = 31750, plus 2 x 30000, plus the extra 1000, which is
    // 92750 ms; that rounds to 1 min 33 s.
    EXPECT_EQ(FaultEpisode::EndText(*ended).toStdString(),
              "The study database and the image store take files again; the fault held back 2 files for 1 min 33 s");
}

TEST(FaultEpisode, AFullStoreIsTriedAgainOnlyOnceItShowsRoomForWhatDidNotFit)
{
    Disk disk;
    disk.freeBytes = 1000000;
    ASSERT_TRUE(disk.episode.RetryDue([](const QString &) { return true; }));
    disk.episode.Failed(false);
    // Records that a.dcm needs 2500000 bytes on /store; RetryDue then waits for room instead of
    // following the schedule.
    disk.episode.WantsRoom(QStringLiteral("/store"), QStringLiteral("a.dcm"), 2500000);
    EXPECT_EQ(disk.nextRetryMs(), -1) << "not on the schedule while there is no room";
    disk.freeBytes = 2400000;
    EXPECT_EQ(disk.nextRetryMs(), -1) << "room, but not enough";
    disk.freeBytes = 2500000;
    // Free space equal to the need is enough the first time.
    EXPECT_EQ(disk.nextRetryMs(), disk.nowMs) << "at once when there is";

    // It did not fit after all: only more room than now brings it back.
    disk.episode.Failed(false);
    disk.episode.WantsRoom(QStringLiteral("/store"), QStringLiteral("a.dcm"), 2500000);
    EXPECT_EQ(disk.nextRetryMs(), -1);
    // After failing again with 2500000 free, only a count above that (2500001) brings the file
    // back.
    disk.freeBytes = 2500001;
    EXPECT_EQ(disk.nextRetryMs(), disk.nowMs);

    // A file that is gone, or a store whose room cannot be told: the schedule.
    for (const bool gone : {true, false}) {
        SCOPED_TRACE(gone ? "the file is gone" : "no room to be told");
        disk.freeBytes = 0;
        disk.episode.Failed(false);
        disk.episode.WantsRoom(QStringLiteral("/store"), QStringLiteral("a.dcm"), 2500000);
        // When the file is gone (the predicate returns false) or the free space cannot be told
        // (nullopt), the episode falls back to its timed schedule; the retry is due strictly after
        // the failure.
        if (!gone)
            disk.freeBytes.reset();
        const qint64 failedAt = disk.nowMs;
        qint64 due = -1;
        for (; disk.nowMs - failedAt <= 60000; disk.nowMs += 50)
            if (disk.episode.RetryDue([gone](const QString &) { return !gone; })) {
                due = disk.nowMs;
                break;
            }
        EXPECT_GT(due, failedAt);
    }
}

TEST(FaultEpisode, DurationsReadAsAPersonSaysThem)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 s"}, {42400, "42 s"}, {59600, "1 min 0 s"}, {185000, "3 min 5 s"}, {7620000, "2 h 7 min"}};
    for (const auto &[ms, text] : cases)
        EXPECT_EQ(FaultEpisode::DurationText(ms).toStdString(), text) << ms;
}
