// How slots are shared between addresses, the order in which waiting
// requests take them, and which one is given up when the waiting room is full.
#include "AdmissionOrder.h"
#include "LastHeldSlots.h"

#include <gtest/gtest.h>

namespace {

using Class = NoProgressRecord::Class;

// Unknown record and an unstained address unless told otherwise.
WaitingRequest request(const QString &address, Class record = Class::Unknown, bool addressStained = false)
{
    return {address, record, addressStained};
}
WaitingRequest clean(const QString &address) { return request(address, Class::Clean); }
// Its address has held no slot for `seconds` (none within ten minutes: never).
WaitingRequest gone(WaitingRequest w, double seconds)
{
    // A negative count means the address never held a slot; otherwise seconds become milliseconds,
    // e.g. 5 becomes 5000 and 0.5 becomes 500.
    w.withoutSlotMs = seconds < 0 ? LastHeldSlots::kNever : qint64(seconds * 1000);
    return w;
}
constexpr double kNeverHeld = -1;
// Stains both the record and the address, unlike request(B, Class::Stained), which stains only the
// record.
WaitingRequest stained(const QString &address) { return request(address, Class::Stained, true); }

// `n` slots held from `address`.
std::vector<SlotUser> holding(const QString &address, int n, bool stainedAddress = false)
{
    return std::vector<SlotUser>(size_t(n), SlotUser{address, stainedAddress});
}

// The left side is taken by value and returned extended with the right.
std::vector<SlotUser> operator+(std::vector<SlotUser> a, const std::vector<SlotUser> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const QString A = QStringLiteral("10.0.0.1"), B = QStringLiteral("10.0.0.2"), C = QStringLiteral("10.0.0.3");

// Forty addresses taking a new title at every association.
QString changer(int i)
{
    return QStringLiteral("127.0.3.%1").arg(i + 1);
}

} // namespace

TEST(SlotShares, EachUnstainedAddressHoldingOrWantingSlotsGetsAnEqualShare)
{
    struct Case
    {
        const char *what;
        std::vector<SlotUser> holders;
        std::vector<WaitingRequest> waiting;
        QString address;
        int share, held, over;
    };
    // With 8 slots the expected share is 8 divided by the unstained addresses holding or waiting,
    // rounded down but never below 1, and 0 for a stained address. The expected over-share is held
    // plus waiting requests minus share: B waiting once beside A gives 0 + 1 - 4 = -3, and with 41
    // addresses 8 / 41 rounds to 0, raised to 1.
    const std::vector<Case> cases{
        {"alone", holding(A, 8), {}, A, 8, 8, 0},
        {"two addresses, one only waiting", holding(A, 8), {request(B)}, A, 4, 8, 4},
        {"the one below", holding(A, 8), {request(B)}, B, 4, 0, -3},
        {"three: rounded down", holding(A, 7), {request(B), request(C)}, B, 2, 0, -1},
        {"at least one", holding(A, 1), [] {
             std::vector<WaitingRequest> w;
             for (int i = 0; i < 40; ++i)
                 w.push_back(request(changer(i)));
             return w;
         }(), changer(0), 1, 0, 0},
        {"stained addresses do not share", holding(A, 2) + holding(B, 6, true), {stained(C)}, A, 8, 2, -6},
        {"a stained address has no share", holding(B, 6, true), {request(A)}, B, 0, 6, 6},
    };
    for (const Case &c : cases) {
        const SlotShares shares(8, c.holders, c.waiting);
        EXPECT_EQ(shares.share(c.address), c.share) << c.what;
        EXPECT_EQ(shares.held(c.address), c.held) << c.what;
        EXPECT_EQ(shares.overShare(c.address), c.over) << c.what;
    }
}

TEST(AdmissionOrder, BelowTheShareFirstThenCleanBeforeUnknownThenLongestWithoutASlotStainedLast)
{
    struct Case
    {
        const char *what;
        std::vector<SlotUser> holders;
        std::vector<WaitingRequest> waiting;   // oldest first
        std::vector<size_t> expected;
    };
    // Expected lists the waiting indices in admission order. In the title-changer case A is the
    // only unstained address, so its share is 8 and its four requests come first, then the stained
    // ones in arrival order. In the case on time without a slot, never held ranks longest, then 60
    // s, 5 s and 0 s, giving 2, 1, 0, 3.
    const std::vector<Case> cases{
        {"nobody waits", {}, {}, {}},
        {"in the order they came among equals", {}, {request(A), request(B), request(C)}, {0, 1, 2}},
        {"an address below its share before one at it", holding(A, 4), {request(A), request(B)}, {1, 0}},
        {"an address below its share before one over it, whatever its record", holding(A, 8),
         {clean(A), request(B)}, {1, 0}},
        {"a clean record before an unknown one", {}, {request(A), request(B), clean(C)}, {2, 0, 1}},
        {"stained last, even below its share", holding(A, 8), {stained(B), request(A)}, {1, 0}},
        {"a clean peer at a stained address waits with those over their share", {},
         {request(B, Class::Clean, true), request(A)}, {1, 0}},
        {"title changers at stained addresses after an honest modality's four requests", holding(changer(0), 8, true),
         {stained(changer(1)), stained(changer(2)), request(A), request(A), request(A), request(A)}, {2, 3, 4, 5, 0, 1}},
        {"within a class, the address gone longest without a slot first", holding(C, 1),
         {gone(request(A), 5), gone(request(B), 60), gone(request(changer(0)), kNeverHeld), gone(request(C), 0)},
         {2, 1, 0, 3}},
        {"a clean record before a longer wait for a slot", {},
         {gone(request(A), kNeverHeld), gone(clean(B), 1)}, {1, 0}},
        {"a stained request last however long without a slot", {},
         {gone(stained(B), kNeverHeld), gone(request(A), 1)}, {1, 0}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdmissionOrder(c.waiting, SlotShares(8, c.holders, c.waiting)), c.expected) << c.what;
}

TEST(AdmissionOrder, AFullRoomGivesUpFromTheAddressMostOverItsShareThenTheLowestClassThenTheNewest)
{
    struct Case
    {
        const char *what;
        std::vector<SlotUser> holders;
        std::vector<WaitingRequest> waiting;   // oldest first, the newcomer last
        size_t expected;
    };
    // An honest modality's four associations (one admitted, three waiting)
    // beside forty title changers whose addresses were judged once.
    std::vector<WaitingRequest> changersAndModality;
    // Twenty-nine stained changers wait first, then A's three requests, and a stained newcomer
    // last; seven changers and A each hold one slot, so all 8 are taken.
    for (int i = 8; i < 37; ++i)
        changersAndModality.push_back(stained(changer(i)));
    for (int i = 0; i < 3; ++i)
        changersAndModality.push_back(request(A));
    changersAndModality.push_back(stained(changer(37)));
    std::vector<SlotUser> changersHolding;
    for (int i = 0; i < 7; ++i)
        changersHolding = changersHolding + holding(changer(i), 1, true);
    std::vector<SlotUser> fiveOthers;
    for (int i = 0; i < 5; ++i)
        fiveOthers = fiveOthers + holding(QStringLiteral("10.0.1.%1").arg(i + 1), 1);
    // With A holding 6 and waiting A, B, A, the share is 4 and A is 6 + 2 - 4 = 4 over, so its
    // newest, index 2, is given up; with C waiting instead, the share is 2 and index 0 goes. In
    // the last case seven unstained addresses get 1 each and A is 3 + 2 - 1 = 4 over, yet the
    // stained-record request at index 1 is given up first.
    const std::vector<Case> cases{
        {"the honest modality's requests stay", changersHolding + holding(A, 1), changersAndModality,
         changersAndModality.size() - 1},
        {"the address most over its share", holding(A, 6), {request(A), request(B), request(A)}, 2},
        {"its request even when it is not the newest", holding(A, 6), {request(A), request(B), request(C)}, 0},
        {"then the lowest class", {}, {request(A), clean(B)}, 0},
        {"a stained request before a clean one alike", {}, {stained(A), clean(B)}, 0},
        {"then the newest", {}, {request(A), request(B), request(C)}, 2},
        {"a stained request before a modality over its share", holding(A, 3) + holding(B, 1),
         {request(A), stained(B), request(A)}, 1},
        // Only the peer is stained: its address shares like any other, and
        // the modality is the most over its share.
        {"a stained peer at an unstained address before a modality over its share", holding(A, 3) + fiveOthers,
         {request(A), request(B, Class::Stained), request(A)}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestToGiveUp(c.waiting, SlotShares(8, c.holders, c.waiting)), c.expected) << c.what;
}

TEST(LastHeldSlots, AnAddressGoneLongestWithoutASlotIsForgottenFirstAndThenCountsAsNever)
{
    // Holds at most three addresses: a fourth pushes one out.
    LastHeldSlots record(3);
    const QString A = QStringLiteral("10.0.0.1"), B = QStringLiteral("10.0.0.2"), C = QStringLiteral("10.0.0.3");
    EXPECT_EQ(record.withoutSlotMs(A, 1000), LastHeldSlots::kNever);
    record.held(A, 1000);
    record.held(B, 2000);
    record.held(C, 3000);
    // Time without a slot is now minus the last time held: 5000 - 1000 = 4000.
    EXPECT_EQ(record.withoutSlotMs(A, 5000), 4000);
    EXPECT_EQ(record.withoutSlotMs(C, 5000), 2000);
    record.held(A, 500);   // told late: the latest time stays
    EXPECT_EQ(record.withoutSlotMs(A, 5000), 4000);
    // A, held longest ago at 1000, is the one dropped.
    record.held(QStringLiteral("10.0.0.4"), 6000);
    EXPECT_EQ(record.withoutSlotMs(A, 6000), LastHeldSlots::kNever) << "the one gone longest is forgotten";
    EXPECT_EQ(record.withoutSlotMs(B, 6000), 4000);
    // B last held at 2000, so at 2000 + kKeepMs it has aged out and reads as never.
    EXPECT_EQ(record.withoutSlotMs(B, 2000 + LastHeldSlots::kKeepMs), LastHeldSlots::kNever) << "ten minutes";
}
