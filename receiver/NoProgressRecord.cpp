#include "NoProgressRecord.h"

#include <algorithm>

NoProgressRecord::NoProgressRecord(int capacity) : m_capacity(std::max(capacity, kLeastKept)) {}

void NoProgressRecord::markStained(const QString &peer, const QString &address, qint64 nowMs)
{
    m_peers.mark(peer, true, nowMs, m_capacity);
    m_addresses.mark(address, true, nowMs, m_capacity);
}

void NoProgressRecord::markClean(const QString &peer, const QString &address, qint64 nowMs)
{
    m_peers.mark(peer, false, nowMs, m_capacity);
    m_addresses.mark(address, false, nowMs, m_capacity);
}

NoProgressRecord::Class NoProgressRecord::requestClass(const QString &peer, const QString &address, qint64 nowMs) const
{
    const Class own = peerClass(peer, nowMs);
    return own != Class::Unknown ? own : addressClass(address, nowMs);
}

void NoProgressRecord::Kept::mark(const QString &key, bool stained, qint64 nowMs, int capacity)
{
    auto found = m_last.find(key);
    if (found != m_last.end()) {
        // Events may be told late (a clean store is picked up at the next
        // look): the latest in time decides.
        if (nowMs >= found->second.atMs)
            found->second = {nowMs, stained};
        return;
    }
    if (int(m_last.size()) >= capacity) {
        std::erase_if(m_last, [nowMs](const auto &entry) { return nowMs - entry.second.atMs >= kKeepMs; });
        if (int(m_last.size()) >= capacity) {
            // The oldest clean one goes first: clean newcomers are cheap to
            // make, stains are not. A clean newcomer never takes a stain's
            // place: it stays unknown.
            auto oldest = m_last.end();
            for (auto it = m_last.begin(); it != m_last.end(); ++it) {
                if (oldest == m_last.end() || std::make_pair(it->second.stained, it->second.atMs)
                                                  < std::make_pair(oldest->second.stained, oldest->second.atMs))
                    oldest = it;
            }
            if (oldest->second.stained && !stained)
                return;
            m_last.erase(oldest);
        }
    }
    m_last.emplace(key, Event{nowMs, stained});
}

NoProgressRecord::Class NoProgressRecord::Kept::classOf(const QString &key, qint64 nowMs) const
{
    const auto found = m_last.find(key);
    if (found == m_last.end() || nowMs - found->second.atMs >= kKeepMs)
        return Class::Unknown;
    return found->second.stained ? Class::Stained : Class::Clean;
}
