#include "SlotReclaim.h"

#include <algorithm>
#include <numeric>

SlotHolder ProgressSampler::sample(qint64 nowMs, qint64 windowMs, quint64 bytesReceived, qint64 lastCompleteMs,
                                   quint64 bytesAtComplete)
{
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
        SlotRelease::Rule rule;
        QString reason;
    };
    std::vector<Candidate> candidates;
    const qint64 idleMs = qint64(rules.idleSeconds) * 1000;
    const qint64 windowMs = idleMs;
    for (size_t i = 0; i < holders.size(); ++i) {
        const SlotHolder &h = holders[i];
        const qint64 sinceStore = nowMs - h.lastStoreMs;
        if (h.answering || sinceStore < idleMs)
            continue;
        if (!h.messageInProgress) {
            const qint64 sinceComplete = nowMs - h.lastCompleteMs;
            const bool messages = h.lastCompleteMs > h.lastStoreMs && sinceComplete < idleMs;
            const QString reason = messages ? QStringLiteral("nothing stored for %1 s (other messages do not count "
                                                             "while requests wait)")
                                                  .arg(sinceStore / 1000)
                                            : QStringLiteral("no complete message for %1 s").arg(sinceComplete / 1000);
            candidates.push_back({i, true, -sinceStore, messages ? SlotRelease::NothingStored : SlotRelease::Idle, reason});
            continue;
        }
        const qint64 age = nowMs - h.progressStartMs;
        const bool begunInTime = h.progressStartMs - h.lastStoreMs < idleMs;
        if (age < windowMs && begunInTime)
            continue;   // a message begun in time, within its grace
        if (age >= windowMs && h.bytesInWindow >= qint64(rules.minBytesPerSecond) * rules.idleSeconds)
            continue;   // a long message at a good rate
        if (age < windowMs)
            candidates.push_back({i, false, h.bytesInWindow, SlotRelease::NothingStored,
                                  QStringLiteral("nothing stored for %1 s, a message begun only %2 s ago")
                                      .arg(sinceStore / 1000)
                                      .arg(age / 1000)});
        else
            candidates.push_back({i, false, h.bytesInWindow, SlotRelease::Slow,
                                  QStringLiteral("%1 bytes of a message in the last %2 s (MinBytesPerSecond %3)")
                                      .arg(h.bytesInWindow)
                                      .arg(rules.idleSeconds)
                                      .arg(rules.minBytesPerSecond)});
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
        chosen.push_back({c.index, c.rule, c.reason});
    }
    return chosen;
}

std::vector<size_t> AdmissionOrder(const std::vector<QString> &waitingPeers, const std::map<QString, int> &slotsHeld)
{
    std::vector<size_t> order(waitingPeers.size());
    std::iota(order.begin(), order.end(), size_t(0));
    auto held = [&](size_t i) {
        const auto found = slotsHeld.find(waitingPeers[i]);
        return found == slotsHeld.end() ? 0 : found->second;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return held(a) < held(b); });
    return order;
}
