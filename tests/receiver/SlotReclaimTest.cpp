// Which slot holders are ended while requests wait for a slot.
#include "SlotReclaim.h"

#include <gtest/gtest.h>

namespace {

// A fixed clock in milliseconds that every helper counts back from, so all the times a holder
// carries stay positive and line up with the `now` passed to the choosers.
constexpr qint64 kNow = 1000000;

// Between messages, after holding its slot `held` s: its last complete
// message `sinceComplete` s ago, its last C-STORE `sinceStore` s ago, and
// `bytes` of C-STORE data over the last window.
SlotHolder between(qint64 bytes, double sinceComplete = 20, double sinceStore = 20, double held = 60)
{
    // Held 60 s by default gives heldMs 60000 and admittedMs 940000; a last complete message 20 s
    // ago gives lastCompleteMs 980000.
    SlotHolder h;
    h.heldMs = qint64(held * 1000);
    h.admittedMs = kNow - h.heldMs;
    h.lastCompleteMs = kNow - qint64(sinceComplete * 1000);
    h.lastStoreMs = kNow - qint64(sinceStore * 1000);
    h.storeBytesInWindow = bytes;
    return h;
}

// In a message begun after a message complete `sinceComplete` s ago, of
// which `messageBytes` are C-STORE data; `bytes` over the last window.
SlotHolder inMessage(qint64 bytes, qint64 messageBytes, double sinceComplete, double held = 60)
{
    // The last store and the last complete message are set to the same moment, so the message in
    // progress began right after a stored object.
    SlotHolder h = between(bytes, sinceComplete, sinceComplete, held);
    h.messageInProgress = true;
    h.messageStoreBytes = messageBytes;
    return h;
}

// The modifiers take the holder by value and return the changed copy, so they nest around
// `between` and `inMessage` without touching a shared holder.
SlotHolder answering(SlotHolder h)
{
    h.answering = true;
    return h;
}

SlotHolder from(const QString &address, SlotHolder h)
{
    h.address = address;
    return h;
}

SlotHolder ending(SlotHolder h)
{
    h.ending = true;
    return h;
}

// Returns only the holders' indexes, in the order the chooser ranked them, and drops the reasons.
// With the default rules, `{10, 1024}`, the reasons speak of "the last 10 s" and
// "MinBytesPerSecond 1024".
std::vector<size_t> chosen(const std::vector<SlotHolder> &holders, int waiting, int freeSlots = 0, int ending = 0,
                           SlotReclaimRules rules = {10, 1024})
{
    std::vector<size_t> indexes;
    for (const SlotEnd &r : ChooseSlotsToFree(holders, waiting, freeSlots, ending, rules, kNow))
        indexes.push_back(r.holder);
    return indexes;
}

constexpr int kKiB = 1024;

} // namespace

TEST(SlotReclaim, HoldersBelowTheRateAreEndedBetweenMessagesFirstAndNoMoreThanWait)
{
    struct Case
    {
        const char *what;
        std::vector<SlotHolder> holders;
        int waiting, freeSlots, ending;
        std::vector<size_t> expected;
    };
    // At 1024 B/s over a 10 s window, 10240 bytes is exactly the rate and is kept, while 10239 is
    // ended. A holder of 3 s is measured over its 3 s, so 3072 is kept and 3071 is not. A message
    // begun 2 s ago needs 2048 bytes of its own. A hold of 1.9 s is inside the 2 s grace, while
    // one of exactly 2 s is not. The number ended is at most the waiting requests minus the free
    // slots and the ends already under way.
    const std::vector<Case> cases{
        {"nobody waits", {between(0), inMessage(0, 0, 60)}, 0, 0, 0, {}},
        {"held less than the grace", {between(0, 20, 20, 1.9)}, 1, 0, 0, {}},
        {"nothing in its first 2 s", {between(0, 2, 2, 2)}, 1, 0, 0, {0}},
        {"idle for IdleSeconds", {between(0, 10, 10, 10)}, 1, 0, 0, {0}},
        {"at the rate between messages", {between(10240, 1, 1)}, 1, 0, 0, {}},
        {"a small object now and then", {between(10239, 1, 1)}, 1, 0, 0, {0}},
        {"at the rate over its first 3 s", {between(3072, 1, 1, 3)}, 1, 0, 0, {}},
        {"below it over its first 3 s", {between(3071, 1, 1, 3)}, 1, 0, 0, {0}},
        {"a fast long message", {inMessage(50 * 1024 * 1024, 600 * 1024 * 1024, 600)}, 3, 0, 0, {}},
        {"a slow message older than the window", {inMessage(10239, 12000, 11)}, 1, 0, 0, {0}},
        {"a message at the rate is let finish", {inMessage(3000, 2048, 2)}, 1, 0, 0, {}},
        {"a message slower than the rate", {inMessage(3000, 2047, 2)}, 1, 0, 0, {0}},
        {"a message that is no C-STORE", {inMessage(0, 0, 2)}, 1, 0, 0, {0}},
        {"between messages first", {inMessage(500, 500, 30), between(0, 20, 20), between(0, 40, 40)}, 2, 0, 0, {2, 1}},
        {"then the slowest", {inMessage(500, 500, 30), inMessage(20, 20, 30), between(0, 12, 12)}, 2, 0, 0, {2, 1}},
        {"as many as wait", {between(0, 20, 20), between(0, 30, 30), between(0, 40, 40)}, 2, 0, 0, {2, 1}},
        {"free slots serve waiters first", {between(0, 20, 20), between(0, 30, 30)}, 2, 1, 0, {1}},
        {"ends already on their way count", {between(0, 20, 20), between(0, 30, 30)}, 2, 0, 2, {}},
        {"one being ended is not chosen again", {ending(between(0, 20, 20)), between(0, 30, 30)}, 2, 0, 1, {1}},
        {"one we are answering is not idle", {answering(between(0, 60, 60)), between(0, 11, 11)}, 2, 0, 0, {1}},
    };
    // Each case runs against the same `kNow`, and `c.what` names the failing case in the output.
    for (const Case &c : cases)
        EXPECT_EQ(chosen(c.holders, c.waiting, c.freeSlots, c.ending), c.expected) << c.what;
}

// At the default MinBytesPerSecond: a trickle far above 1 KB/s loses its
// slot, a real link keeps it.
TEST(SlotReclaim, TheDefaultRateIsARealLinksNotATrickle)
{
    // These defaults are what the flood tool's slot holders meet: 64 KiB/s and a 2 s grace.
    const SlotReclaimRules defaults;
    EXPECT_EQ(defaults.minBytesPerSecond, 65536);
    EXPECT_EQ(defaults.graceMs(), 2000);
    struct Case
    {
        const char *what;
        SlotHolder holder;
        bool kept;
    };
    // The names read the window bytes as ten seconds' worth. So 15 KiB is 1.5 KiB/s and 300 KiB is
    // 30 KiB/s, both ended, while 2000 KiB is 200 KiB/s and is kept. In the first 2 s, 60 KiB is
    // 30 KiB/s and is ended, while 400 KiB is 200 KiB/s and is kept.
    const std::vector<Case> cases{
        {"one large object at 1.5 KB/s", inMessage(15 * kKiB, 600 * kKiB, 400), false},
        {"131 KB objects completed at 1.5 KB/s", between(15 * kKiB, 1, 1), false},
        {"one large object at 30 KB/s", inMessage(300 * kKiB, 3000 * kKiB, 100), false},
        {"30 KB/s in its first 2 s", inMessage(60 * kKiB, 60 * kKiB, 2, 2), false},
        {"a modality at 200 KB/s, in an object", inMessage(2000 * kKiB, 900 * kKiB, 4.5), true},
        {"a modality at 200 KB/s, between objects", between(2000 * kKiB, 0.1, 0.1), true},
        {"a modality at 200 KB/s in its first 2 s", inMessage(400 * kKiB, 400 * kKiB, 2, 2), true},
    };
    for (const Case &c : cases) {
        // One holder, one waiting request, no free slot and no end under way: an empty result
        // means the holder keeps its slot.
        const auto released = ChooseSlotsToFree({c.holder}, 1, 0, 0, defaults, kNow);
        EXPECT_EQ(released.empty(), c.kept) << c.what;
    }
}

TEST(SlotReclaim, ReasonsNameTheRuleThatApplied)
{
    // Five wait, so all five holders are ended and the order shows the ranking. Holders between
    // messages come first: no store for 25 s (though a message completed 1 s ago), then 12 s idle,
    // then 2.5 s idle, which is just past the 2 s grace. The one below the rate is next, and the
    // one slow inside a message comes last.
    const auto releases = ChooseSlotsToFree({between(0, 12, 12), between(0, 1, 25), between(1200, 1, 1),
                                             inMessage(14, 14, 30), between(0, 2.5, 2.5, 2.5)},
                                            5, 0, 0, SlotReclaimRules{10, 1024}, kNow);
    // The reasons are compared as exact text, numbers included, so any change to their wording
    // must be made here too.
    const std::vector<std::pair<QString, SlotEnd::Rule>> expected{
        {QStringLiteral("nothing stored for 25 s (other messages do not count while requests wait)"), SlotEnd::NothingStored},
        {QStringLiteral("no complete message for 12 s"), SlotEnd::Idle},
        {QStringLiteral("no complete message for 2.5 s"), SlotEnd::Idle},
        {QStringLiteral("1200 bytes of C-STORE data in the last 10 s (MinBytesPerSecond 1024)"), SlotEnd::BelowRate},
        {QStringLiteral("14 bytes of C-STORE data in the last 10 s, a message arriving slower (MinBytesPerSecond 1024)"),
         SlotEnd::Slow},
    };
    // An ASSERT stops the test here, so the loop below never reads past the end of `releases`.
    ASSERT_EQ(releases.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(releases[i].reason, expected[i].first) << i;
        EXPECT_EQ(releases[i].rule, expected[i].second) << i;
    }
}

TEST(SlotReclaim, TheRateIsMeasuredOverTheTimeHeldAtMostIdleSeconds)
{
    // A 4 s window goes with an 800 ms grace. A holder of 5 s is measured over only the last 4 s,
    // so it needs 4 × 1024 = 4096 bytes: 4095 is ended and 4096 is kept.
    const SlotReclaimRules quick{4, 1024};
    EXPECT_EQ(quick.graceMs(), 800);
    EXPECT_EQ(chosen({between(4095, 1, 1, 5)}, 1, 0, 0, quick), std::vector<size_t>{0});
    EXPECT_EQ(chosen({between(4096, 1, 1, 5)}, 1, 0, 0, quick), std::vector<size_t>{});
    EXPECT_EQ(chosen({between(0, 0.7, 0.7, 0.7)}, 1, 0, 0, quick), std::vector<size_t>{}) << "within the grace";
    // A hold of 1 s is past the 800 ms grace and is measured over its own 1 s, so 1024 bytes
    // exactly meets the rate.
    EXPECT_EQ(chosen({between(1023, 1, 1, 1)}, 1, 0, 0, quick), std::vector<size_t>{0});
    EXPECT_EQ(chosen({between(1024, 1, 1, 1)}, 1, 0, 0, quick), std::vector<size_t>{});
    // The reason quotes the 4 s window, not the 5 s held.
    const auto releases = ChooseSlotsToFree({inMessage(10, 10, 5)}, 1, 0, 0, quick, kNow);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].reason,
              QStringLiteral("10 bytes of C-STORE data in the last 4 s, a message arriving slower (MinBytesPerSecond 1024)"));
}

TEST(SlotReclaim, AnAddressOverItsShareGivesUpItsLongestHeldAssociationForOneBelowIt)
{
    const QString heavy = QStringLiteral("127.0.0.8"), other = QStringLiteral("127.0.0.9");
    const QString honest = QStringLiteral("127.0.0.1");
    const SlotReclaimRules rules;
    // At 200 KB/s, held 30 s, 20 s, ...: the first is the longest held.
    auto fast = [&](const QString &address, double held) {
        return from(address, inMessage(2000 * kKiB, 500 * kKiB, 2, held));
    };
    std::vector<SlotHolder> eightHeavy;
    // One address holds all eight slots, held 30 s down to 23 s, so index 0 is the longest held.
    for (int i = 0; i < 8; ++i)
        eightHeavy.push_back(fast(heavy, 30 - i));
    std::vector<SlotHolder> fiveAndThree;
    // The heavy address holds five slots (30 to 26 s) and the other address holds three (40 to 38
    // s), so the heavy one is further over its share.
    for (int i = 0; i < 5; ++i)
        fiveAndThree.push_back(fast(heavy, 30 - i));
    for (int i = 0; i < 3; ++i)
        fiveAndThree.push_back(fast(other, 40 - i));
    // Keeps heavy's first four holders and the other's three, then adds a fourth for the other
    // address held 50 s at index 7. With both at four slots the longest held goes first, so the
    // expected order is 7, then 0.
    std::vector<SlotHolder> fourAndFour(fiveAndThree.begin(), fiveAndThree.begin() + 4);
    fourAndFour.insert(fourAndFour.end(), fiveAndThree.begin() + 5, fiveAndThree.end());
    fourAndFour.push_back(fast(other, 50));
    std::vector<SlotHolder> inGrace = eightHeavy;
    // The last slot goes to a holder of 1 s with no data, still inside its grace; the expected
    // result is that no fair-share end is made while it shows its rate.
    inGrace[7] = from(other, between(0, 1, 1, 1));
    std::vector<SlotHolder> newcomers;
    for (int i = 0; i < 8; ++i)
        newcomers.push_back(fast(heavy, 1.5));
    std::vector<SlotHolder> oneEnding = eightHeavy;
    oneEnding[3].ending = true;

    struct Case
    {
        const char *what;
        std::vector<SlotHolder> holders;
        std::vector<WaitingRequest> waiting;
        int freeSlots;
        bool rateFreed;
        std::vector<size_t> expected;
    };
    // An honest request has an unknown record and comes from an address that is not stained; the
    // stained one comes from the other address.
    const WaitingRequest honestWaits{honest, NoProgressRecord::Class::Unknown, false};
    const WaitingRequest stainedWaits{other, NoProgressRecord::Class::Stained, true};
    // In "within its share never", five requests wait but only four holders are expected to be
    // ended, since ending a fifth would take one inside its share.
    const std::vector<Case> cases{
        {"one address holding all eight", eightHeavy, {honestWaits}, 0, false, {0}},
        {"two waiting, two ended", eightHeavy, {honestWaits, honestWaits}, 0, false, {0, 1}},
        {"nobody below its share waits", eightHeavy, {{heavy, NoProgressRecord::Class::Clean, false}}, 0, false, {}},
        {"a stained request does not count", eightHeavy, {stainedWaits}, 0, false, {}},
        {"a slot freed by the rate rule in the last grace", eightHeavy, {honestWaits}, 0, true, {}},
        {"a holder below the rate within its grace", inGrace, {honestWaits}, 0, false, {}},
        {"a free slot serves it", eightHeavy, {honestWaits}, 1, false, {}},
        {"one being ended already serves it", oneEnding, {honestWaits}, 0, false, {}},
        {"the address most over its share first", fiveAndThree, {honestWaits, honestWaits}, 0, false, {0, 1}},
        {"then the longest held", fourAndFour, {honestWaits, honestWaits}, 0, false, {7, 0}},
        {"within its share never", fiveAndThree, {honestWaits, honestWaits, honestWaits, honestWaits, honestWaits}, 0,
         false, {0, 1, 5, 2}},
        {"newcomers show their rate first", newcomers, {honestWaits}, 0, false, {}},
    };
    for (const Case &c : cases) {
        // The users are built from the holders' addresses only, and every one gets `false` for the
        // second field.
        std::vector<SlotUser> users;
        for (const SlotHolder &h : c.holders)
            users.push_back({h.address, false});
        const SlotShares shares(8, users, c.waiting);
        // Counts the requests that the fair share serves: those not stained whose address is below
        // its share, each bool adding 0 or 1.
        int wanting = 0;
        for (const WaitingRequest &w : c.waiting)
            wanting += w.record != NoProgressRecord::Class::Stained && shares.belowShare(w.address);
        EXPECT_EQ(ChooseFairShareEnds(c.holders, wanting, c.freeSlots, c.rateFreed, shares, rules, kNow), c.expected)
            << c.what;
    }
}

namespace {

using Class = NoProgressRecord::Class;
// kA and kB are the holders' addresses, and kNew is an address that holds no slot.
const QString kA = QStringLiteral("10.0.0.1"), kB = QStringLiteral("10.0.0.2"), kNew = QStringLiteral("10.0.9.9");

// Sending at 200 KB/s from `address`, admitted `held` s ago.
SlotHolder fastFrom(const QString &address, double held)
{
    return from(address, inMessage(2000 * kKiB, 500 * kKiB, 2, held));
}

SlotHolder stainedHolder(SlotHolder h)
{
    h.stained = true;
    return h;
}

// At 200 KB/s in one object, nothing complete for `stalled` s.
SlotHolder stalledFrom(const QString &address, double stalled)
{
    // A 40 MiB object arrives at the rate with nothing complete for `stalled` s, and it was
    // admitted 10 s before. Only the stall rule, at 300 s in the rules below, can end it: 301 s is
    // ended and 299 s is not.
    return from(address, inMessage(2000 * kKiB, 40 * 1024 * kKiB, stalled, stalled + 10));
}

SlotHolder tricklerFrom(const QString &address)
{
    // Nothing stored in the window and no complete message for 12 s, so the idle rule ends it.
    return from(address, between(0, 12, 12));
}

SlotHolder markedAfterResponse(SlotHolder h)
{
    // The holder is marked both as being ended and as ending only once its response is sent.
    h.ending = h.endsAfterResponse = true;
    return h;
}

// One holder from each of `n` addresses 10.0.1.<i+1>, held `held[i]` s.
std::vector<SlotHolder> onePerAddress(const std::vector<double> &held)
{
    // Every holder sends fast, so in the tests using this only the hold times decide the stained
    // and turn cases.
    std::vector<SlotHolder> holders;
    for (size_t i = 0; i < held.size(); ++i)
        holders.push_back(fastFrom(QStringLiteral("10.0.1.%1").arg(i + 1), held[i]));
    return holders;
}

std::vector<SlotHolder> with(std::vector<SlotHolder> holders, size_t i, SlotHolder (*change)(SlotHolder))
{
    // The vector is taken by copy, so shared sets such as `eightAt70s` stay unchanged across
    // cases, and nested calls change several holders.
    holders[i] = change(holders[i]);
    return holders;
}

WaitingRequest waits(const QString &address, Class record = Class::Unknown, bool addressStained = false)
{
    return {address, record, addressStained};
}

} // namespace

// The rules that end holders while requests wait, in their precedence: the
// stall, the rate rule, stained holders, the fair share, the turn; each
// counts the ends before it against the requests it serves.
TEST(SlotReclaim, TheRulesThatEndHoldersApplyOnceInTheirOrder)
{
    using R = SlotEnd::Rule;
    // 300 is the stall in seconds and 60 is TurnSeconds, as the reason texts below show. The last
    // field, passed as 2 in the fair-share check further down, gives a share of 1 for two holders.
    const SlotReclaimRules rules{10, 65536, 300, 60, 8};
    // All eight are past TurnSeconds 60, and index 3 at 90 s is the longest held, so the turn rule
    // picks it.
    const std::vector<SlotHolder> eightAt70s = onePerAddress({70, 80, 65, 90, 61, 75, 72, 68});
    // kA holds five slots for at most 30 s, under TurnSeconds, while the three others were held
    // 100 to 102 s. Only index 0 is expected to be ended, by the fair share, which ranks before
    // the turn.
    std::vector<SlotHolder> fiveAndThree;
    for (int i = 0; i < 5; ++i)
        fiveAndThree.push_back(fastFrom(kA, 30 - i));
    for (int i = 0; i < 3; ++i)
        fiveAndThree.push_back(fastFrom(QStringLiteral("10.0.1.%1").arg(i + 1), 100 + i));

    struct Case
    {
        const char *what;
        std::vector<SlotHolder> holders;
        std::vector<WaitingRequest> waiting;
        int freeSlots;
        bool freedAtOnce;
        std::vector<std::pair<size_t, R>> expected;
    };
    // In the stained-holder case the holders at 0 (70 s), 1 (80 s) and 4 (61 s) are stained. With
    // two requests that are not stained, two are ended, longest held first: index 1, then 0.
    const std::vector<Case> cases{
        {"nobody waits: not even a stall ends", {stalledFrom(kA, 400), tricklerFrom(kB)}, {}, 0, false, {}},
        {"a stall while a request waits, however few wait", {stalledFrom(kA, 301), stalledFrom(kB, 350)},
         {waits(kNew, Class::Stained, true)}, 0, false, {{0, R::Stall}, {1, R::Stall}}},
        {"just within the stall", {stalledFrom(kA, 299)}, {waits(kA)}, 0, false, {}},
        {"the stall counts against the rate rule", {stalledFrom(kA, 301), tricklerFrom(kB)}, {waits(kNew)}, 0, false,
         {{0, R::Stall}}},
        {"the rate rule for a stained request too", {tricklerFrom(kA)}, {waits(kNew, Class::Stained, true)}, 0, false,
         {{0, R::Idle}}},
        {"the rate rule first, then nothing more this grace", {tricklerFrom(kA), stainedHolder(fastFrom(kB, 30))},
         {waits(kNew), waits(kNew)}, 0, false, {{0, R::Idle}}},
        {"a slot freed at once in the last grace holds the rest back", with(eightAt70s, 2, stainedHolder),
         {waits(kNew)}, 0, true, {}},
        {"a stained holder for a request that is not", with(onePerAddress({5, 6, 7, 8, 9, 10, 11, 12}), 2, stainedHolder),
         {waits(kNew)}, 0, false, {{2, R::Stained}}},
        {"a stained holder before a turn", with(eightAt70s, 2, stainedHolder), {waits(kNew)}, 0, false,
         {{2, R::Stained}}},
        {"one stained holder for each such request, the longest held first",
         with(with(with(eightAt70s, 0, stainedHolder), 1, stainedHolder), 4, stainedHolder),
         {waits(kNew), waits(kNew, Class::Clean)}, 0, false, {{1, R::Stained}, {0, R::Stained}}},
        {"a stained request ends no stained holder", with(onePerAddress({5, 6, 7, 8, 9, 10, 11, 12}), 2, stainedHolder),
         {waits(kNew, Class::Stained)}, 0, false, {}},
        {"nor a clean peer at a stained address", with(onePerAddress({5, 6, 7, 8, 9, 10, 11, 12}), 2, stainedHolder),
         {waits(kNew, Class::Clean, true)}, 0, false, {}},
        {"a stained holder within its grace shows its rate first",
         {stainedHolder(fastFrom(kA, 1)), fastFrom(kB, 5)}, {waits(kNew)}, 0, false, {}},
        {"the fair share before the turn", fiveAndThree, {waits(kNew)}, 0, false, {{0, R::FairShare}}},
        {"the turn: the longest held past TurnSeconds", eightAt70s, {waits(kNew)}, 0, false, {{3, R::Turn}}},
        {"one turn at a time, however many wait from addresses holding no slot", eightAt70s,
         {waits(kNew), waits(QStringLiteral("10.0.9.8")), waits(QStringLiteral("10.0.9.7"), Class::Stained, true)}, 0,
         false, {{3, R::Turn}}},
        {"no turn while another holder finishes its object to give way", with(eightAt70s, 5, markedAfterResponse),
         {waits(kNew), waits(QStringLiteral("10.0.9.8"))}, 0, false, {}},
        {"a stained holder giving way holds the turn back", with(eightAt70s, 2, stainedHolder),
         {waits(kNew), waits(QStringLiteral("10.0.9.8"))}, 0, false, {{2, R::Stained}}},
        {"no turn before TurnSeconds", onePerAddress({59, 59, 59, 59, 59, 59, 59, 59}), {waits(kNew)}, 0, false, {}},
        {"no turn for an address holding a slot", eightAt70s, {waits(QStringLiteral("10.0.1.1"))}, 0, false, {}},
        {"a free slot serves the request", eightAt70s, {waits(kNew)}, 1, false, {}},
        {"one ending after its response serves the request", with(eightAt70s, 5, markedAfterResponse), {waits(kNew)},
         0, false, {}},
        {"one ending after its response does not hold the rate rule back",
         {markedAfterResponse(fastFrom(kA, 70)), tricklerFrom(kB)}, {waits(kNew)}, 0, false, {{1, R::Idle}}},
    };
    // Each case builds one look at the slots and compares the holder index and rule of every end,
    // in order.
    for (const Case &c : cases) {
        SlotLook look;
        look.holders = c.holders;
        look.waiting = c.waiting;
        look.freeSlots = c.freeSlots;
        look.freedAtOnceInLastGrace = c.freedAtOnce;
        std::vector<std::pair<size_t, R>> ended;
        for (const SlotEnd &e : ChooseSlotEnds(look, rules, kNow))
            ended.emplace_back(e.holder, e.rule);
        EXPECT_EQ(ended, c.expected) << c.what;
    }
}

TEST(SlotReclaim, TheStallAndTheRateStainTheOthersEndAfterTheResponse)
{
    const SlotReclaimRules rules{10, 65536, 300, 60, 8};
    SlotLook look;
    look.holders = {stalledFrom(kA, 301)};
    look.waiting = {waits(kNew)};
    // Expects exactly one end. On an empty result it returns a placeholder, so `front()` is never
    // called on an empty vector.
    auto only = [&] {
        const std::vector<SlotEnd> ends = ChooseSlotEnds(look, rules, kNow);
        EXPECT_EQ(ends.size(), 1u);
        return ends.empty() ? SlotEnd{0, SlotEnd::Stall, QString()} : ends.front();
    };
    SlotEnd e = only();
    EXPECT_EQ(e.reason, QStringLiteral("nothing complete received within 300 s"));
    EXPECT_TRUE(e.stains());
    // The stall stains the holder and ends it at once, without waiting for a response.
    EXPECT_FALSE(e.afterResponse());

    look.holders = {tricklerFrom(kA)};
    EXPECT_TRUE(only().stains());

    // Keeps a single stained holder held 5 s, short of any turn, so only the stained rule applies
    // to it.
    look.holders = with(onePerAddress({5, 6, 7, 8, 9, 10, 11, 12}), 0, stainedHolder);
    look.holders.resize(1);
    e = only();
    EXPECT_EQ(e.rule, SlotEnd::Stained);
    EXPECT_EQ(e.reason,
              QStringLiteral("it is stained (ended for lack of progress within ten minutes) while a request that is not waits"));
    EXPECT_FALSE(e.stains());
    // The stained rule lets the current response go out first, and the end does not stain the
    // holder again.
    EXPECT_TRUE(e.afterResponse());

    // Both holders come from kA with a slot count of 2, so kA is over its share of 1 and one
    // holder is ended for the fair share.
    look.holders = {fastFrom(kA, 30), fastFrom(kA, 20)};
    look.waiting = {waits(kNew), waits(kNew)};
    const std::vector<SlotEnd> share = ChooseSlotEnds(look, SlotReclaimRules{10, 65536, 300, 60, 2}, kNow);
    ASSERT_EQ(share.size(), 1u);
    EXPECT_EQ(share[0].rule, SlotEnd::FairShare);
    EXPECT_EQ(share[0].reason,
              QStringLiteral("10.0.0.1 holds 2 slots, its share is 1 while a request from an address below its share waits"));
    EXPECT_FALSE(share[0].stains());

    // Held 75.5 s, and the reason reports 75 s, so the seconds are shown as whole numbers.
    look.holders = {fastFrom(kA, 75.5)};
    look.waiting = {waits(kNew)};
    e = only();
    EXPECT_EQ(e.rule, SlotEnd::Turn);
    EXPECT_EQ(e.reason, QStringLiteral("its turn is over: it has held its slot for 75 s (TurnSeconds 60) while a request "
                                       "from an address holding no slot waits"));
    EXPECT_FALSE(e.stains()) << "a sender that keeps the rate is not stained for its turn";
    EXPECT_TRUE(e.afterResponse());
}

// The watchdog's looks at one association, every 250 ms.
class Looks
{
public:
    // The clock starts at admission, and the sampler is given the same moment so heldMs counts
    // from it.
    explicit Looks(qint64 admittedMs) : m_now(admittedMs), m_sampler(admittedMs) {}

    // `ms` of time in which `bytesPerLook` of C-STORE data arrive at each
    // look (a message in progress while `inMessage`), or we are answering.
    SlotHolder pass(qint64 ms, quint64 bytesPerLook, bool inMessage, bool answering = false)
    {
        SlotHolder h;
        // Each look moves the clock 250 ms. When `ms` is not a multiple of 250, the last look runs
        // past it.
        for (const qint64 end = m_now + ms; m_now < end;) {
            m_now += 250;
            m_counters.storeBytes += bytesPerLook;
            m_counters.bytesReceived += bytesPerLook;
            // Inside a message its C-STORE bytes add up, and outside one they are reset to zero.
            m_counters.messageStoreBytes = inMessage ? m_counters.messageStoreBytes + bytesPerLook : 0;
            if (!inMessage) {
                // Outside a message all received bytes count as complete, and any bytes in this
                // look set both the last-complete and last-store times to now.
                m_counters.bytesAtComplete = m_counters.bytesReceived;
                if (bytesPerLook > 0)
                    m_counters.lastCompleteMs = m_counters.lastStoreMs = m_now;
            }
            m_counters.answering = answering;
            // Samples with a 10000 ms window, and only the last sample of the pass is returned.
            h = m_sampler.sample(m_now, 10000, m_counters);
        }
        return h;
    }
    qint64 now() const { return m_now; }

private:
    qint64 m_now;
    ProgressSampler m_sampler;
    ProgressCounters m_counters;
};

TEST(SlotReclaim, TheSamplerMeasuresCStoreDataOverTheHoldersOwnTime)
{
    const SlotReclaimRules rules{10, 1024};
    // A small object of 600 bytes every 9 s: some data, far below the rate.
    Looks tiny(100000);
    // Each cycle is 8750 + 250 = 9 s, and four cycles give 36 s held. The last 10 s hold one or
    // two 600-byte objects, far below the 10240 bytes needed.
    SlotHolder h;
    for (int i = 0; i < 4; ++i) {
        h = tiny.pass(8750, 0, false);
        h = tiny.pass(250, 600, false);
    }
    EXPECT_EQ(h.heldMs, 36000);
    EXPECT_GE(h.storeBytesInWindow, 600);
    EXPECT_LE(h.storeBytesInWindow, 1200);
    const auto releases = ChooseSlotsToFree({h}, 1, 0, 0, rules, tiny.now());
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].rule, SlotEnd::BelowRate);

    // A heavy sender on a slow disk: a second of 2 MB/s, then 12 s in which
    // we flush and answer. That time is ours: between two images it is far
    // above the rate.
    Looks heavy(100000);
    // Four looks of 512 KiB give 2 MiB in each second of sending, followed by 12 s of answering.
    for (int i = 0; i < 3; ++i) {
        h = heavy.pass(1000, 512 * 1024, true);
        h = heavy.pass(12000, 0, false, true);
    }
    h = heavy.pass(250, 0, false);
    EXPECT_FALSE(h.messageInProgress);
    // Only the 3 s of sending and the final 250 ms look count as held, since the answering time is
    // not counted.
    EXPECT_LT(h.heldMs, 4000) << "only the peer's own time";
    EXPECT_TRUE(ChooseSlotsToFree({h}, 1, 0, 0, rules, heavy.now()).empty()) << "at the rate over its own time";
    // The cycles repeat until the peer's own time fills the 10 s window, so the rate is then
    // measured over the full window.
    while (h.heldMs < 10000) {
        heavy.pass(1000, 512 * 1024, true);
        h = heavy.pass(12000, 0, false, true);
    }
    h = heavy.pass(250, 0, false);
    EXPECT_GE(h.heldMs, 10000);
    EXPECT_GT(h.storeBytesInWindow, 1024 * 1024);
    EXPECT_TRUE(ChooseSlotsToFree({h}, 1, 0, 0, rules, heavy.now()).empty());

    // A message streaming at 20 kB/s: progress, whatever its length.
    Looks streaming(100000);
    // 5000 bytes per 250 ms is 20000 B/s, so the 10 s window holds exactly 200000 bytes, well
    // above 1024 B/s.
    h = streaming.pass(60000, 5000, true);
    EXPECT_TRUE(h.messageInProgress);
    EXPECT_EQ(h.storeBytesInWindow, 200000);
    EXPECT_TRUE(ChooseSlotsToFree({h}, 1, 0, 0, rules, streaming.now()).empty());
}
