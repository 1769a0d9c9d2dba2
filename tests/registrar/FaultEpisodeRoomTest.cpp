// When a store that could not take a file is tried again: its free inodes
// count as its free bytes do, and no wait for room lasts for ever.
#include "FaultEpisode.h"

#include <gtest/gtest.h>

namespace {

struct Store
{
    qint64 nowMs = 0;
    std::optional<qint64> freeBytes;
    std::optional<qint64> freeInodes;
    FaultEpisode episode{[this] { return nowMs; }, [this](const QString &) { return freeBytes; },
                         [this](const QString &) { return freeInodes; }};

    // The attempt to file a.dcm (`needBytes`) failed for want of room.
    void failFor(qint64 needBytes)
    {
        ASSERT_TRUE(episode.RetryDue([](const QString &) { return true; }));
        failsAgain(needBytes);
    }

    // The retry of a.dcm (`needBytes`) failed for want of room as well.
    void failsAgain(qint64 needBytes)
    {
        episode.Failed(false);
        episode.WantsRoom(QStringLiteral("/store"), QStringLiteral("a.dcm"), needBytes);
    }

    // Milliseconds from now (in 50 ms steps) to the first retry that is due;
    // -1 when none is within `limitMs`.
    qint64 nextRetryInMs(qint64 limitMs)
    {
        for (const qint64 start = nowMs; nowMs - start <= limitMs; nowMs += 50)
            if (episode.RetryDue([](const QString &) { return true; }))
                return nowMs - start;
        return -1;
    }
};

} // namespace

TEST(FaultEpisodeRoom, AStoreOutOfInodesIsTriedAgainOnceAnInodeIsFreedWithItsBytesUnchanged)
{
    Store store;
    store.freeBytes = 10000000;
    store.freeInodes = 0;
    store.failFor(2500000);
    EXPECT_EQ(store.nextRetryInMs(120000), -1) << "the bytes it has are no reason";
    store.freeInodes = 3;
    EXPECT_EQ(store.nextRetryInMs(0), 0) << "at once when inodes are freed";

    // Still too few: only more than now bring it back.
    store.failsAgain(2500000);
    EXPECT_EQ(store.nextRetryInMs(120000), -1);
    store.freeInodes = 4;
    EXPECT_EQ(store.nextRetryInMs(0), 0);
}

TEST(FaultEpisodeRoom, InodesFreedDoNotBringBackAFileThatLacksBytes)
{
    Store store;
    store.freeBytes = 1000000;
    store.freeInodes = 50;
    store.failFor(2500000);
    store.freeInodes = 60;
    EXPECT_EQ(store.nextRetryInMs(120000), -1) << "no more room for its bytes";
    store.freeBytes = 2500000;
    EXPECT_EQ(store.nextRetryInMs(0), 0);
}

TEST(FaultEpisodeRoom, AStoreWhoseRoomNeverShowsIsTriedEveryFiveMinutes)
{
    // A quota, or a file system that reports room it does not give (or none
    // that it does): whatever statvfs says, the file is tried again.
    struct Case
    {
        const char *name;
        std::optional<qint64> freeBytes, freeInodes;
    };
    const Case cases[] = {
        {"room shown that is not given", 100000000, 1000},
        {"no room shown", 0, 0},
        {"no inodes counted", 0, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        store.freeBytes = c.freeBytes;
        store.freeInodes = c.freeInodes;
        for (int attempt = 0; attempt < 3; ++attempt) {
            store.failFor(2500000);
            EXPECT_EQ(store.nextRetryInMs(FaultEpisode::kLongestRoomWaitMs), FaultEpisode::kLongestRoomWaitMs);
        }
    }
    EXPECT_EQ(FaultEpisode::kLongestRoomWaitMs, 300000);
}

TEST(FaultEpisodeRoom, RoomFreedWhileARetryRunsCountsAsMoreThanItHad)
{
    // The retry began with one inode free; the rest came while it ran and
    // failed: tried again at once, not after five minutes.
    Store store;
    store.freeBytes = 10000000;
    store.freeInodes = 0;
    store.failFor(2500000);
    store.freeInodes = 1;
    ASSERT_EQ(store.nextRetryInMs(0), 0);
    store.freeInodes = 10;
    store.failsAgain(2500000);
    EXPECT_EQ(store.nextRetryInMs(0), 0);

    // The same for bytes.
    Store full;
    full.freeBytes = 1000000;
    full.failFor(2500000);
    full.freeBytes = 2500000;
    ASSERT_EQ(full.nextRetryInMs(0), 0);
    full.freeBytes = 3000000;
    full.failsAgain(2500000);
    EXPECT_EQ(full.nextRetryInMs(0), 0);
}

TEST(FaultEpisodeRoom, RoomFreedWhileTheAttemptThatBeginsTheEpisodeRunsCountsAsMore)
{
    Store store;
    store.freeBytes = 10000000;
    store.freeInodes = 0;
    ASSERT_TRUE(store.episode.RetryDue([](const QString &) { return true; }, QStringLiteral("/store")));
    store.episode.Failed(false);
    store.freeInodes = 10;   // freed before the attempt's writes were undone
    store.episode.WantsRoom(QStringLiteral("/store"), QStringLiteral("a.dcm"), 2500000);
    EXPECT_EQ(store.nextRetryInMs(0), 0);
}
