#pragma once

#include "AdmissionOrder.h"

#include <QString>

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

// Which associations give up their slot while requests wait for one.
//
// While requests wait, progress is C-STORE data: an association keeps its
// slot while it has received at least `minBytesPerSecond` of C-STORE
// messages (the one in progress included) on average over min(its time
// held, `idleSeconds`) of its own time; the time we spend on its messages
// (judging, flushing, answering) is ours and left out. An association is
// judged from a short grace after its admission on (a fifth of
// `idleSeconds`: 2 s at the defaults), not a whole `idleSeconds`, so a
// sender that sends nothing in its first 2 s gives way at every try. Below
// the rate, it gives way between two messages; a message in progress that
// arrives slower than the rate (counted from the end of the message before
// it, a message that is not a C-STORE bringing nothing) gives way at once,
// while one arriving at the rate is let finish. So an association idle
// between messages, one whose message stalls or trickles, one that sends
// only C-ECHOs or other messages, however often, and one that stores a
// small object now and then all give way. Those between messages go first
// (the longest without a C-STORE first), then the slowest. An association
// whose message we are still handling is never chosen: the wait is ours. No
// more are ended than requests wait beyond the free slots and the
// associations already being ended.
struct SlotHolder
{
    qint64 heldMs = 0;               // holding its slot, our own time left out
    bool answering = false;          // we are handling its last message: never without progress
    bool messageInProgress = false;  // bytes have come since its last complete message
    qint64 lastCompleteMs = 0;       // its last complete message, or the admission
    qint64 lastStoreMs = 0;          // its last complete C-STORE, or the admission
    qint64 messageStoreBytes = 0;    // C-STORE data of the message in progress (0: none, or not a C-STORE)
    qint64 storeBytesInWindow = 0;   // C-STORE data over the last `idleSeconds` of its own time
    QString address;                 // for the fair share (see ChooseFairShareEnds)
    qint64 admittedMs = 0;           // when it took its slot
    bool stained = false;            // its peer or its address, by the current record
    bool addressStained = false;
    bool ending = false;             // being ended already, or marked to end after its response
    bool endsAfterResponse = false;  // ... the latter
};

// What an association has received, as the watchdog reads it at each look.
struct ProgressCounters
{
    quint64 bytesReceived = 0;       // everything the peer has sent
    quint64 bytesAtComplete = 0;     // ... by the end of its last complete message
    quint64 storeBytes = 0;          // C-STORE data, the message in progress included
    quint64 messageStoreBytes = 0;   // ... of the message in progress
    qint64 lastCompleteMs = 0;
    qint64 lastStoreMs = 0;
    bool answering = false;
};

// The progress of one slot holder, sampled by the watchdog at each look,
// from its admission on.
class ProgressSampler
{
public:
    explicit ProgressSampler(qint64 admittedMs = 0);
    SlotHolder sample(qint64 nowMs, qint64 windowMs, const ProgressCounters &counters);

private:
    qint64 m_lastLookMs;
    bool m_wasAnswering = false;
    qint64 m_heldMs = 0;
    std::deque<std::pair<qint64, quint64>> m_samples;   // (held time, C-STORE bytes), the last window and one before
};

struct SlotReclaimRules
{
    int idleSeconds = 10;
    int minBytesPerSecond = 65536;
    int stallSeconds = 300;
    int turnSeconds = 60;
    int maxAssociations = 8;
    // How long after its admission an association is first judged.
    qint64 graceMs() const { return qint64(idleSeconds) * 1000 / 5; }
    // The window its rate is averaged over: its time held, at most idleSeconds.
    qint64 windowMs(qint64 heldMs) const { return std::min(heldMs, qint64(idleSeconds) * 1000); }
    // It has received C-STORE data at the rate over that window.
    bool atRate(const SlotHolder &h) const;
    // Still within its grace, below the rate so far: the rate rule will
    // judge it at the grace's end.
    bool belowRateInGrace(const SlotHolder &h) const;
};

// One holder to end, and by which rule.
struct SlotEnd
{
    enum Rule {
        Stall,           // no complete message for stallSeconds
        Idle,            // no complete message for idleSeconds
        NothingStored,   // messages, but no C-STORE data for idleSeconds
        BelowRate,       // some C-STORE data, less than minBytesPerSecond over idleSeconds
        Slow,            // a message arriving slower than minBytesPerSecond
        Stained,         // its peer or address stained, for a request that is not
        FairShare,       // its address over its share, for a request from one below it
        Turn             // held longest past turnSeconds, for a request from an address holding no slot
    };
    size_t holder;    // index into the holders
    Rule rule;
    QString reason;   // for the log line
    // Ended right after the response to its object in progress (at once
    // when none comes within idleSeconds), else at once.
    bool afterResponse() const { return rule >= Stained; }
    // Its peer and address are stained by it.
    bool stains() const { return rule <= Slow; }
};

// What the watchdog sees at one look.
struct SlotLook
{
    std::vector<SlotHolder> holders;
    std::vector<WaitingRequest> waiting;   // oldest first
    int freeSlots = 0;
    bool freedAtOnceInLastGrace = false;   // by the stall or the rate rule
};

// Which holders are ended at this look, while requests wait for a slot; the
// rules in their order of precedence, each applied once:
//  1. the stall: every holder without a complete message for stallSeconds,
//     at once (a sender that keeps sending is not ended for being slow
//     while no one waits);
//  2. the rate rule (ChooseSlotsToFree), at once;
//  3. for each request from a peer and address that are not stained, one
//     stained holder, the longest held;
//  4. the fair share (ChooseFairShareEnds);
//  5. the turn: for a request from a peer and address that are not
//     stained and hold no slot, the holder that has held its slot longest
//     past turnSeconds; one at a time, while no other holder is finishing
//     its object to give way.
// 3 to 5 end a holder after the response to its object in progress. Each
// counts the ends before it (and the free slots) against the requests it
// serves, so a request costs one holder however many rules would apply;
// none of them applies while a slot freed at once in the last grace is
// taken by a request and judged, nor to a holder within its grace.
std::vector<SlotEnd> ChooseSlotEnds(const SlotLook &look, const SlotReclaimRules &rules, qint64 nowMs);

// The rate rule: as many holders as `waiting` requests beyond the free
// slots and the `endingAlready` (at once) associations.
std::vector<SlotEnd> ChooseSlotsToFree(const std::vector<SlotHolder> &holders, int waiting, int freeSlots,
                                       int endingAlready, const SlotReclaimRules &rules, qint64 nowMs);

// The fair share: while an unstained request from an address below its
// share waits (`wanting` such requests), and no slot was freed by the rate
// rule during the last grace nor is about to be (a holder below the rate
// within its grace), an address over its share has its longest-held
// association ended: right after the response to its object in progress,
// or at once when no response comes within idleSeconds (the caller's part).
// The address most over its share goes first. No more are chosen than such
// requests wait beyond the free slots and the associations being ended
// already (`ending` holders, in `holders` too). An association from an
// address within its share is never chosen, nor one admitted within the
// last grace.
std::vector<size_t> ChooseFairShareEnds(const std::vector<SlotHolder> &holders, int wanting, int freeSlots,
                                        bool rateFreedInLastGrace, const SlotShares &shares,
                                        const SlotReclaimRules &rules, qint64 nowMs);
