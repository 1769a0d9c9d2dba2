#pragma once

#include <QString>

#include <deque>
#include <map>
#include <utility>
#include <vector>

// Which associations give up their slot while requests wait for one, and
// which waiting request takes a slot that comes free.
//
// While requests wait, progress is storing: an association keeps its slot
// while it has stored something within the last `idleSeconds` (its admission
// counts as a store), and past that only while a message arrives that began
// in time (within `idleSeconds` of the last store, not yet a whole window
// old) or has brought at least `minBytesPerSecond` over the last window of
// `idleSeconds`. So an association idle between messages, one whose message
// stalls or trickles, and one that sends only C-ECHOs or other messages,
// however often, give way. Idle ones go first (the longest without a store
// first), then the slowest. An association whose message we are still
// handling (judging, flushing, answering) is never chosen: the wait is ours.
// No more are ended than requests wait beyond the free slots and the
// associations already being ended.
struct SlotHolder
{
    qint64 lastStoreMs = 0;       // the last object stored, or the admission
    qint64 lastCompleteMs = 0;
    bool messageInProgress = false;
    qint64 progressStartMs = 0;   // when the message in progress was first seen
    qint64 bytesInWindow = 0;     // received over the last window of `idleSeconds`
    bool answering = false;       // we are handling its last message: never without progress
};

// What one slot holder has received, sampled by the watchdog at each look:
// the bytes the peer has sent so far, and its last complete message with
// the bytes sent by then.
class ProgressSampler
{
public:
    SlotHolder sample(qint64 nowMs, qint64 windowMs, quint64 bytesReceived, qint64 lastCompleteMs,
                      quint64 bytesAtComplete);

private:
    qint64 m_progressStartMs = 0;   // 0: no message in progress
    qint64 m_seenCompleteMs = -1;
    std::deque<std::pair<qint64, quint64>> m_samples;   // (time, bytes), the last window and one before
};

struct SlotReclaimRules
{
    int idleSeconds = 10;
    int minBytesPerSecond = 1024;
};

struct SlotRelease
{
    enum Rule {
        Idle,            // no complete message for idleSeconds
        NothingStored,   // messages, but no store for idleSeconds
        Slow             // a message arriving slower than minBytesPerSecond
    };
    size_t holder;    // index into the holders
    Rule rule;
    QString reason;   // for the log line
};

std::vector<SlotRelease> ChooseSlotsToFree(const std::vector<SlotHolder> &holders, int waiting, int freeSlots,
                                           int endingAlready, const SlotReclaimRules &rules, qint64 nowMs);

// The order in which waiting requests take the slots that come free: the
// request of the peer (calling AE title at a host) that holds the fewest
// slots first, and among equals the one that came first. `waitingPeers` is
// oldest first; the result holds its indexes.
std::vector<size_t> AdmissionOrder(const std::vector<QString> &waitingPeers, const std::map<QString, int> &slotsHeld);
