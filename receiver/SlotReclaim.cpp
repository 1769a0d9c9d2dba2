#include "SlotReclaim.h"

#include <algorithm>

SlotHolder ProgressSampler::sample(qint64 nowMs, quint64 bytesReceived, qint64 lastCompleteMs, quint64 bytesAtComplete)
{
    const qint64 windowMs = qint64(kProgressWindowSeconds) * 1000;
    m_samples.emplace_back(nowMs, bytesReceived);
    while (m_samples.size() > 1 && m_samples[1].first <= nowMs - windowMs)
        m_samples.pop_front();

    SlotHolder h;
    h.lastCompleteMs = lastCompleteMs;
    h.messageInProgress = bytesReceived > bytesAtComplete;
    // A message completed since the last look: whatever is in progress now is a new one.
    if (m_seenCompleteMs != lastCompleteMs) {
        m_seenCompleteMs = lastCompleteMs;
        m_progressStartMs = 0;
    }
    if (!h.messageInProgress)
        m_progressStartMs = 0;
    else if (m_progressStartMs == 0)
        m_progressStartMs = nowMs;
    h.progressStartMs = m_progressStartMs;
    const quint64 before = m_samples.front().second;
    h.bytesInWindow = bytesReceived > before ? qint64(bytesReceived - before) : 0;
    return h;
}

std::vector<SlotRelease> ChooseSlotsToFree(const std::vector<SlotHolder> &holders, int waiting, int freeSlots,
                                           int endingAlready, const SlotReclaimRules &rules, qint64 nowMs)
{
    const int needed = waiting - freeSlots - endingAlready;
    if (needed <= 0)
        return {};

    struct Candidate
    {
        size_t index;
        bool idle;
        qint64 rank;   // smaller goes first
    };
    std::vector<Candidate> candidates;
    const qint64 windowMs = qint64(kProgressWindowSeconds) * 1000;
    for (size_t i = 0; i < holders.size(); ++i) {
        const SlotHolder &h = holders[i];
        const qint64 sinceComplete = nowMs - h.lastCompleteMs;
        if (h.answering)
            continue;
        if (!h.messageInProgress) {
            if (sinceComplete >= qint64(rules.idleSeconds) * 1000)
                candidates.push_back({i, true, -sinceComplete});
        } else if (nowMs - h.progressStartMs >= windowMs
                   && h.bytesInWindow < qint64(rules.minBytesPerSecond) * kProgressWindowSeconds) {
            candidates.push_back({i, false, h.bytesInWindow});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.idle != b.idle)
            return a.idle;
        return a.rank < b.rank;
    });

    std::vector<SlotRelease> chosen;
    for (const Candidate &c : candidates) {
        if (int(chosen.size()) >= needed)
            break;
        const SlotHolder &h = holders[c.index];
        const QString reason =
            c.idle ? QStringLiteral("no complete message for %1 s").arg((nowMs - h.lastCompleteMs) / 1000)
                   : QStringLiteral("%1 bytes of a message in the last %2 s (MinBytesPerSecond %3)")
                         .arg(h.bytesInWindow)
                         .arg(kProgressWindowSeconds)
                         .arg(rules.minBytesPerSecond);
        chosen.push_back({c.index, reason});
    }
    return chosen;
}
