// Which slot holders are ended while requests wait for a slot.
#include "SlotReclaim.h"

#include <gtest/gtest.h>

namespace {

constexpr qint64 kNow = 1000000;

// Idle since a store `seconds` ago.
SlotHolder idleFor(qint64 seconds)
{
    SlotHolder h;
    h.lastStoreMs = h.lastCompleteMs = kNow - seconds * 1000;
    return h;
}

// A message in progress since a store `seconds` ago.
SlotHolder inProgress(qint64 seconds, qint64 bytesInWindow)
{
    SlotHolder h;
    h.lastStoreMs = h.lastCompleteMs = kNow - seconds * 1000;
    h.messageInProgress = true;
    h.progressStartMs = h.lastCompleteMs;
    h.bytesInWindow = bytesInWindow;
    return h;
}

// Messages complete often, but nothing was stored for 25 s: C-ECHOs every 9 s.
SlotHolder echoing()
{
    SlotHolder h = idleFor(1);
    h.lastStoreMs = kNow - 25000;
    return h;
}

// A message begun 2 s ago, 28 s after the last store, arriving fast.
SlotHolder lateMessage()
{
    SlotHolder h = inProgress(2, 100000);
    h.lastStoreMs = kNow - 30000;
    return h;
}

std::vector<size_t> chosen(const std::vector<SlotHolder> &holders, int waiting, int freeSlots = 0, int ending = 0,
                           SlotReclaimRules rules = {10, 1024})
{
    std::vector<size_t> indexes;
    for (const SlotRelease &r : ChooseSlotsToFree(holders, waiting, freeSlots, ending, rules, kNow))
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
    EXPECT_EQ(releases[0].rule, SlotRelease::Idle);
    EXPECT_EQ(releases[1].rule, SlotRelease::Slow);

    // Where only storing counts, idle ones still go first, then the slowest.
    const auto storing = ChooseSlotsToFree({idleFor(12), inProgress(30, 14), echoing(), lateMessage()}, 4, 0, 0,
                                           SlotReclaimRules{10, 1024}, kNow);
    const std::vector<std::pair<QString, SlotRelease::Rule>> expected{
        {QStringLiteral("nothing stored for 25 s (other messages do not count while requests wait)"), SlotRelease::NothingStored},
        {QStringLiteral("no complete message for 12 s"), SlotRelease::Idle},
        {QStringLiteral("14 bytes of a message in the last 10 s (MinBytesPerSecond 1024)"), SlotRelease::Slow},
        {QStringLiteral("nothing stored for 30 s, a message begun only 2 s ago"), SlotRelease::NothingStored},
    };
    ASSERT_EQ(storing.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(storing[i].reason, expected[i].first) << i;
        EXPECT_EQ(storing[i].rule, expected[i].second) << i;
    }
}

TEST(SlotReclaim, TheSamplerDatesAMessageFromItsFirstBytesAndMeasuresTheLastWindow)
{
    ProgressSampler sampler;
    const qint64 complete = 100000;
    const quint64 atComplete = 5000;
    // Idle after a complete message, then half a PDU that never goes on.
    SlotHolder h = sampler.sample(complete + 500, 10000, atComplete, complete, atComplete);
    EXPECT_FALSE(h.messageInProgress);
    h = sampler.sample(complete + 1000, 10000, atComplete + 106, complete, atComplete);
    EXPECT_TRUE(h.messageInProgress);
    EXPECT_EQ(h.progressStartMs, complete + 1000) << "dated from the look that first saw it";
    for (qint64 t = complete + 1500; t <= complete + 12000; t += 500)
        h = sampler.sample(t, 10000, atComplete + 106, complete, atComplete);
    EXPECT_EQ(h.progressStartMs, complete + 1000);
    EXPECT_EQ(h.bytesInWindow, 0);
    EXPECT_EQ(ChooseSlotsToFree({h}, 1, 0, 0, SlotReclaimRules{10, 1024}, complete + 12000).size(), 1u);

    // The next message streams at 20 kB/s: progress, whatever its length.
    const qint64 next = complete + 13000;
    quint64 bytes = atComplete + 2000;
    h = sampler.sample(next, 10000, bytes, next, bytes);
    EXPECT_FALSE(h.messageInProgress);
    for (qint64 t = next + 500; t <= next + 60000; t += 500) {
        bytes += 10000;
        h = sampler.sample(t, 10000, bytes, next, atComplete + 2000);
    }
    EXPECT_TRUE(h.messageInProgress);
    EXPECT_EQ(h.progressStartMs, next + 500);
    EXPECT_EQ(h.bytesInWindow, 200000);
    EXPECT_TRUE(ChooseSlotsToFree({h}, 1, 0, 0, SlotReclaimRules{10, 1024}, next + 60000).empty());
}

TEST(SlotReclaim, WhileRequestsWaitOnlyStoringIsProgress)
{
    // A message begun 2 s after a store 11 s ago: within its grace.
    SlotHolder timelyMessage = inProgress(9, 0);
    timelyMessage.lastStoreMs = kNow - 11000;
    // The first store, 8 s after the admission, still arriving at a good rate.
    SlotHolder firstStore = inProgress(8, 200000);
    firstStore.lastStoreMs = kNow - 16000;
    firstStore.progressStartMs = kNow - 15000;
    EXPECT_EQ(chosen({echoing()}, 1), std::vector<size_t>{0});
    EXPECT_EQ(chosen({lateMessage()}, 1), std::vector<size_t>{0});
    EXPECT_EQ(chosen({timelyMessage}, 1), std::vector<size_t>{});
    EXPECT_EQ(chosen({firstStore}, 1), std::vector<size_t>{});
    EXPECT_EQ(chosen({echoing()}, 0), std::vector<size_t>{}) << "only while requests wait";
}

TEST(SlotReclaim, TheRateIsMeasuredOverIdleSeconds)
{
    const SlotReclaimRules quick{4, 1024};
    EXPECT_EQ(chosen({inProgress(5, 4095)}, 1, 0, 0, quick), std::vector<size_t>{0});
    EXPECT_EQ(chosen({inProgress(5, 4096)}, 1, 0, 0, quick), std::vector<size_t>{});
    EXPECT_EQ(chosen({inProgress(3, 0)}, 1, 0, 0, quick), std::vector<size_t>{});
    const auto releases = ChooseSlotsToFree({inProgress(5, 10)}, 1, 0, 0, quick, kNow);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].reason, QStringLiteral("10 bytes of a message in the last 4 s (MinBytesPerSecond 1024)"));
}

TEST(SlotReclaim, WaitingRequestsOfPeersHoldingFewerSlotsGoFirst)
{
    const QString hostile = QStringLiteral("\"RAWSCU\" at 127.0.0.1");
    const QString honest = QStringLiteral("\"STORESCU\" at 127.0.0.1");
    const QString other = QStringLiteral("\"MODALITY\" at 10.0.0.5");
    struct Case
    {
        const char *what;
        std::vector<QString> waiting;
        std::map<QString, int> held;
        std::vector<size_t> expected;
    };
    const std::vector<Case> cases{
        {"nobody waits", {}, {{hostile, 8}}, {}},
        {"in the order they came among equals", {hostile, honest, other}, {}, {0, 1, 2}},
        {"a peer holding no slot before one holding all",
         {hostile, hostile, honest, hostile}, {{hostile, 8}}, {2, 0, 1, 3}},
        {"fewer slots first", {hostile, other, honest}, {{hostile, 5}, {other, 2}, {honest, 1}}, {2, 1, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdmissionOrder(c.waiting, c.held), c.expected) << c.what;
}
