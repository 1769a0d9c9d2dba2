#pragma once

#include <QString>

#include <map>

// What the receiver remembers of associations it ended for lack of
// progress: per peer (calling AE title at an address) and per address, the
// last such end, for ten minutes. At most 256 peers and 256 addresses are
// kept; beyond that the one stained longest ago is forgotten first. A peer
// or address with such an end on record is stained; the others are clean.
class NoProgressRecord
{
public:
    static constexpr qint64 kKeepMs = 10 * 60 * 1000;
    static constexpr int kMaxKept = 256;

    // An association of `peer` at `address` was ended for lack of progress.
    void mark(const QString &peer, const QString &address, qint64 nowMs);
    bool peerStained(const QString &peer, qint64 nowMs) const { return m_peers.has(peer, nowMs); }
    bool addressStained(const QString &address, qint64 nowMs) const { return m_addresses.has(address, nowMs); }

private:
    class Kept
    {
    public:
        void mark(const QString &key, qint64 nowMs);
        bool has(const QString &key, qint64 nowMs) const;

    private:
        std::map<QString, qint64> m_last;   // key -> last end for lack of progress
    };
    Kept m_peers;
    Kept m_addresses;
};
