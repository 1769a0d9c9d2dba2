/*
 * Keeps each address's latest slot time in a bounded map; lookups treat times older than kKeepMs
 * as never.
 */
#include "LastHeldSlots.h"

#include <algorithm>

void LastHeldSlots::held(const QString &address, qint64 nowMs)
{
    // Only a new address at capacity evicts: expired entries first, then the one held longest ago.
    if (!m_lastMs.count(address) && int(m_lastMs.size()) >= m_capacity) {
        std::erase_if(m_lastMs, [nowMs](const auto &entry) { return nowMs - entry.second >= kKeepMs; });
        if (int(m_lastMs.size()) >= m_capacity)
            m_lastMs.erase(std::min_element(m_lastMs.begin(), m_lastMs.end(),
                                            [](const auto &a, const auto &b) { return a.second < b.second; }));
    }
    qint64 &last = m_lastMs[address];
    // max keeps a late, older report from moving the time back.
    last = std::max(last, nowMs);
}

qint64 LastHeldSlots::withoutSlotMs(const QString &address, qint64 nowMs) const
{
    const auto found = m_lastMs.find(address);
    if (found == m_lastMs.end() || nowMs - found->second >= kKeepMs)
        return kNever;
    return std::max<qint64>(0, nowMs - found->second);
}
