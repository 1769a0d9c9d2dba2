#include "NoProgressRecord.h"

#include <algorithm>

void NoProgressRecord::mark(const QString &peer, const QString &address, qint64 nowMs)
{
    m_peers.mark(peer, nowMs);
    m_addresses.mark(address, nowMs);
}

void NoProgressRecord::Kept::mark(const QString &key, qint64 nowMs)
{
    std::erase_if(m_last, [nowMs](const auto &entry) { return nowMs - entry.second >= kKeepMs; });
    if (!m_last.count(key) && int(m_last.size()) >= kMaxKept) {
        const auto oldest = std::min_element(m_last.begin(), m_last.end(),
                                             [](const auto &a, const auto &b) { return a.second < b.second; });
        m_last.erase(oldest);
    }
    m_last[key] = nowMs;
}

bool NoProgressRecord::Kept::has(const QString &key, qint64 nowMs) const
{
    const auto found = m_last.find(key);
    return found != m_last.end() && nowMs - found->second < kKeepMs;
}
