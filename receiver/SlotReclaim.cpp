#include "SlotReclaim.h"

#include <algorithm>

ProgressSampler::ProgressSampler(qint64 admittedMs) : m_lastLookMs(admittedMs)
{
    m_samples.emplace_back(0, 0);
}

SlotHolder ProgressSampler::sample(qint64 nowMs, qint64 windowMs, const ProgressCounters &counters)
{
    // Time in which we handled one of its messages, at either look, is not
    // the peer's.
    if (!counters.answering && !m_wasAnswering)
        m_heldMs += std::max<qint64>(0, nowMs - m_lastLookMs);
    m_lastLookMs = nowMs;
    m_wasAnswering = counters.answering;

    if (m_samples.back().first == m_heldMs)
        m_samples.back().second = counters.storeBytes;
    else
        m_samples.emplace_back(m_heldMs, counters.storeBytes);
    while (m_samples.size() > 1 && m_samples[1].first <= m_heldMs - windowMs)
        m_samples.pop_front();

    SlotHolder h;
    h.heldMs = m_heldMs;
    h.answering = counters.answering;
    h.messageInProgress = counters.bytesReceived > counters.bytesAtComplete;
    h.lastCompleteMs = counters.lastCompleteMs;
    h.lastStoreMs = counters.lastStoreMs;
    h.messageStoreBytes = h.messageInProgress ? qint64(counters.messageStoreBytes) : 0;
    const quint64 before = m_samples.front().second;
    h.storeBytesInWindow = counters.storeBytes > before ? qint64(counters.storeBytes - before) : 0;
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
        bool betweenMessages;
        qint64 rank;   // smaller goes first
        SlotRelease::Rule rule;
        QString reason;
    };
    std::vector<Candidate> candidates;
    const qint64 windowMs = qint64(rules.idleSeconds) * 1000;
    const qint64 leastInWindow = qint64(rules.minBytesPerSecond) * rules.idleSeconds;
    for (size_t i = 0; i < holders.size(); ++i) {
        const SlotHolder &h = holders[i];
        if (h.answering || h.heldMs < windowMs || h.storeBytesInWindow >= leastInWindow)
            continue;
        const QString belowRate = QStringLiteral("%1 bytes of C-STORE data in the last %2 s")
                                      .arg(h.storeBytesInWindow)
                                      .arg(rules.idleSeconds);
        const QString minimum = QStringLiteral(" (MinBytesPerSecond %1)").arg(rules.minBytesPerSecond);
        const qint64 sinceStore = nowMs - h.lastStoreMs;
        const qint64 sinceComplete = nowMs - h.lastCompleteMs;
        if (!h.messageInProgress) {
            if (h.storeBytesInWindow > 0)
                candidates.push_back({i, true, -sinceStore, SlotRelease::BelowRate, belowRate + minimum});
            else if (sinceComplete >= windowMs)
                candidates.push_back({i, true, -sinceStore, SlotRelease::Idle,
                                      QStringLiteral("no complete message for %1 s").arg(sinceComplete / 1000)});
            else
                candidates.push_back({i, true, -sinceStore, SlotRelease::NothingStored,
                                      QStringLiteral("nothing stored for %1 s (other messages do not count while "
                                                     "requests wait)")
                                          .arg(sinceStore / 1000)});
            continue;
        }
        // A message in progress arriving at the rate since the one before
        // it ended is let finish; below the rate it ends there.
        if (sinceComplete < windowMs && h.messageStoreBytes * 1000 >= qint64(rules.minBytesPerSecond) * sinceComplete)
            continue;
        candidates.push_back({i, false, h.storeBytesInWindow, SlotRelease::Slow,
                              belowRate + QStringLiteral(", a message arriving slower") + minimum});
    }
    std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) {
        if (a.betweenMessages != b.betweenMessages)
            return a.betweenMessages;
        return a.rank < b.rank;
    });

    std::vector<SlotRelease> chosen;
    for (const Candidate &c : candidates) {
        if (int(chosen.size()) >= needed)
            break;
        chosen.push_back({c.index, c.rule, c.reason});
    }
    return chosen;
}
