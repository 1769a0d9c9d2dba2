// Which slot holders are ended while requests wait for a slot.
#include "SlotReclaim.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kNow = 1000000;

SlotHolder idleFor(qint64 seconds)
{
    SlotHolder h;
    h.lastCompleteMs = kNow - seconds * 1000;
    return h;
}

SlotHolder inProgress(qint64 seconds, qint64 bytesInWindow)
{
    SlotHolder h;
    h.lastCompleteMs = kNow - seconds * 1000;
    h.messageInProgress = true;
    h.progressStartMs = h.lastCompleteMs;
    h.bytesInWindow = bytesInWindow;
    return h;
}

std::vector<size_t> chosen(const std::vector<SlotHolder> &holders, int waiting, int freeSlots = 0, int ending = 0)
{
    std::vector<size_t> indexes;
    for (const SlotRelease &r : ChooseSlotsToFree(holders, waiting, freeSlots, ending, SlotReclaimRules{10, 1024}, kNow))
        indexes.push_back(r.holder);
    return indexes;
}

} // namespace

TEST(SlotReclaim, OnlyHoldersWithoutProgressAreEndedIdleOnesFirstAndNoMoreThanWait)
{
    struct Case
    {
        const char *what;
        std::vector<SlotHolder> holders;
        int waiting, freeSlots, ending;
        std::vector<size_t> expected;
    };
    const std::vector<Case> cases{
        {"nobody waits", {idleFor(100), inProgress(60, 0)}, 0, 0, 0, {}},
        {"idle less than IdleSeconds", {idleFor(9)}, 1, 0, 0, {}},
        {"idle for IdleSeconds", {idleFor(10)}, 1, 0, 0, {0}},
        {"a message within its grace", {inProgress(9, 0)}, 1, 0, 0, {}},
        {"a slow message after the window", {inProgress(11, 10239)}, 1, 0, 0, {0}},
        {"a message at the lowest rate", {inProgress(11, 10240)}, 1, 0, 0, {}},
        {"a fast long message", {inProgress(600, 50 * 1024 * 1024)}, 3, 0, 0, {}},
        {"idle ones go first", {inProgress(30, 0), idleFor(20), idleFor(40)}, 2, 0, 0, {2, 1}},
        {"then the slowest", {inProgress(30, 500), inProgress(30, 20), idleFor(12)}, 2, 0, 0, {2, 1}},
        {"as many as wait", {idleFor(20), idleFor(30), idleFor(40)}, 2, 0, 0, {2, 1}},
        {"free slots serve waiters first", {idleFor(20), idleFor(30)}, 2, 1, 0, {1}},
        {"ends already on their way count", {idleFor(20), idleFor(30)}, 2, 0, 2, {}},
        {"one we are answering is not idle", {[] { auto h = idleFor(60); h.answering = true; return h; }(), idleFor(11)},
         2, 0, 0, {1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(chosen(c.holders, c.waiting, c.freeSlots, c.ending), c.expected) << c.what;
}

TEST(SlotReclaim, ReasonsNameTheRuleThatApplied)
{
    const auto releases = ChooseSlotsToFree({idleFor(12), inProgress(30, 14)}, 2, 0, 0, SlotReclaimRules{10, 1024}, kNow);
    ASSERT_EQ(releases.size(), 2u);
    EXPECT_EQ(releases[0].reason, QStringLiteral("no complete message for 12 s"));
    EXPECT_EQ(releases[1].reason, QStringLiteral("14 bytes of a message in the last 10 s (MinBytesPerSecond 1024)"));
}

TEST(SlotReclaim, TheSamplerDatesAMessageFromItsFirstBytesAndMeasuresTheLastWindow)
{
    ProgressSampler sampler;
    const qint64 complete = 100000;
    const quint64 atComplete = 5000;
    // Idle after a complete message, then half a PDU that never goes on.
    SlotHolder h = sampler.sample(complete + 500, atComplete, complete, atComplete);
    EXPECT_FALSE(h.messageInProgress);
    h = sampler.sample(complete + 1000, atComplete + 106, complete, atComplete);
    EXPECT_TRUE(h.messageInProgress);
    EXPECT_EQ(h.progressStartMs, complete + 1000) << "dated from the look that first saw it";
    for (qint64 t = complete + 1500; t <= complete + 12000; t += 500)
        h = sampler.sample(t, atComplete + 106, complete, atComplete);
    EXPECT_EQ(h.progressStartMs, complete + 1000);
    EXPECT_EQ(h.bytesInWindow, 0);
    EXPECT_EQ(ChooseSlotsToFree({h}, 1, 0, 0, SlotReclaimRules{10, 1024}, complete + 12000).size(), 1u);

    // The next message streams at 20 kB/s: progress, whatever its length.
    const qint64 next = complete + 13000;
    quint64 bytes = atComplete + 2000;
    h = sampler.sample(next, bytes, next, bytes);
    EXPECT_FALSE(h.messageInProgress);
    for (qint64 t = next + 500; t <= next + 60000; t += 500) {
        bytes += 10000;
        h = sampler.sample(t, bytes, next, atComplete + 2000);
    }
    EXPECT_TRUE(h.messageInProgress);
    EXPECT_EQ(h.progressStartMs, next + 500);
    EXPECT_EQ(h.bytesInWindow, 200000);
    EXPECT_TRUE(ChooseSlotsToFree({h}, 1, 0, 0, SlotReclaimRules{10, 1024}, next + 60000).empty());
}
