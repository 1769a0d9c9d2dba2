// The order in which waiting requests take slots, and which one is given up
// when the waiting room is full.
#include "AdmissionOrder.h"

#include <gtest/gtest.h>

namespace {

// A request from `address` of a peer holding `held` slots, with its records.
WaitingRequest request(const char *address, int held = 0, bool peerStained = false, bool addressStained = false)
{
    return {QString::fromLatin1(address), held, peerStained, addressStained};
}

WaitingRequest stained(const char *address, int held = 0)
{
    return request(address, held, true, true);
}

} // namespace

TEST(AdmissionOrder, PeersHoldingFewerSlotsAndWithCleanRecordsGoFirst)
{
    struct Case
    {
        const char *what;
        std::vector<WaitingRequest> waiting;   // oldest first
        std::vector<size_t> expected;
    };
    const std::vector<Case> cases{
        {"nobody waits", {}, {}},
        {"in the order they came among equals", {request("10.0.0.1"), request("10.0.0.2"), request("10.0.0.3")}, {0, 1, 2}},
        {"fewer slots first", {request("10.0.0.1", 5), request("10.0.0.2", 2), request("10.0.0.3", 1)}, {2, 1, 0}},
        {"slots before records", {request("10.0.0.1", 1), stained("10.0.0.2")}, {1, 0}},
        {"a clean peer before a stained one", {stained("10.0.0.2"), stained("10.0.0.3"), request("10.0.0.1")}, {2, 0, 1}},
        {"a clean address before a stained one",
         {request("10.0.0.3", 0, false, true), request("10.0.0.1")}, {1, 0}},
        {"the peer's record before the address's",
         {request("10.0.0.2", 0, true, false), request("10.0.0.3", 0, false, true)}, {1, 0}},
        {"a new title from a stained address after a clean sender",
         {request("127.0.0.3", 0, false, true), request("127.0.0.3", 0, false, true), request("127.0.0.1")}, {2, 0, 1}},
        {"fewer requests waiting from the same address",
         {request("10.0.0.2"), request("10.0.0.2"), request("10.0.0.2"), request("10.0.0.1")}, {3, 0, 1, 2}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AdmissionOrder(c.waiting), c.expected) << c.what;
}

TEST(AdmissionOrder, AFullRoomGivesUpTheLastOfTheCrowdedAddressNeverACleanPeerBeforeAStainedOne)
{
    struct Case
    {
        const char *what;
        std::vector<WaitingRequest> waiting;   // oldest first, the newcomer last
        size_t expected;
    };
    const std::vector<Case> cases{
        {"the last of the address with the most waiting, not the newcomer",
         {request("10.0.0.2"), request("10.0.0.2"), request("10.0.0.2"), request("10.0.0.1")}, 2},
        {"the newcomer when it is that one",
         {stained("10.0.0.2"), stained("10.0.0.2"), request("10.0.0.1"), stained("10.0.0.2")}, 3},
        {"stained peers go while one waits, however crowded the clean ones' address",
         {request("127.0.0.3", 0, false, true), request("127.0.0.3", 0, false, true), request("127.0.0.3", 0, false, true),
          stained("10.0.0.9"), request("127.0.0.1")},
         3},
        {"among addresses alike, the one whose request comes last",
         {stained("10.0.1.1"), stained("10.0.1.2"), stained("10.0.1.3"), request("127.0.0.1")}, 2},
        {"a clean sender holding slots still outlasts stained ones",
         {stained("10.0.1.1"), stained("10.0.1.2"), request("127.0.0.1", 4)}, 1},
        {"only clean peers: the crowded address's last, slots first",
         {request("10.0.0.2", 0), request("10.0.0.2", 3), request("10.0.0.1", 5)}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RequestToGiveUp(c.waiting), c.expected) << c.what;
}
