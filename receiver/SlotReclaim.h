#pragma once

#include <QString>

#include <deque>
#include <utility>
#include <vector>

// Which associations give up their slot while requests wait for one. An
// association makes no progress when it is idle between messages (nothing
// since its last complete message) for `idleSeconds`, or when a message has
// been in progress for a whole window and brought less than
// `minBytesPerSecond` over it. Idle ones go first (the longest idle first),
// then the slowest. An association whose message we are still handling
// (judging, flushing, answering) is never chosen: the wait is ours. No more are ended than requests wait beyond the free
// slots and the associations already being ended.
constexpr int kProgressWindowSeconds = 10;

struct SlotHolder
{
    qint64 lastCompleteMs = 0;
    bool messageInProgress = false;
    qint64 progressStartMs = 0;   // when the message in progress was first seen
    qint64 bytesInWindow = 0;     // received over the last window
    bool answering = false;       // we are handling its last message: never without progress
};

// What one slot holder has received, sampled by the watchdog at each look:
// the bytes the peer has sent so far, and its last complete message with
// the bytes sent by then.
class ProgressSampler
{
public:
    SlotHolder sample(qint64 nowMs, quint64 bytesReceived, qint64 lastCompleteMs, quint64 bytesAtComplete);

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
    size_t holder;    // index into the holders
    QString reason;   // for the log line
};

std::vector<SlotRelease> ChooseSlotsToFree(const std::vector<SlotHolder> &holders, int waiting, int freeSlots,
                                           int endingAlready, const SlotReclaimRules &rules, qint64 nowMs);
