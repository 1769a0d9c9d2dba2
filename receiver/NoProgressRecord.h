#pragma once

#include <QString>

#include <map>

// What the receiver remembers of how peers (a calling AE title at an
// address) and addresses behaved lately: an association that stored a
// C-STORE at the rate is a clean event, one ended for lack of progress a
// stained event. The latest event of an identity decides its class, for ten
// minutes after it; without one it is unknown. Each record keeps at least
// `capacity` identities (at least 4096); beyond that the oldest clean one
// is forgotten first, then the oldest stained one, and a clean newcomer
// never takes a stain's place. A stain needs an admitted association held
// for the grace, so fewer than that many can be stained within ten minutes
// (the listener sizes the record so): a flood of stains or of clean
// newcomers cannot wash an earlier stain out.
class NoProgressRecord
{
public:
    static constexpr qint64 kKeepMs = 10 * 60 * 1000;
    static constexpr int kLeastKept = 4096;

    enum class Class { Unknown, Clean, Stained };

    explicit NoProgressRecord(int capacity = kLeastKept);

    // An association of `peer` at `address` was ended for lack of progress.
    void markStained(const QString &peer, const QString &address, qint64 nowMs);
    // An association of `peer` at `address` stored a C-STORE at the rate.
    void markClean(const QString &peer, const QString &address, qint64 nowMs);

    Class peerClass(const QString &peer, qint64 nowMs) const { return m_peers.classOf(peer, nowMs); }
    Class addressClass(const QString &address, qint64 nowMs) const { return m_addresses.classOf(address, nowMs); }
    bool peerStained(const QString &peer, qint64 nowMs) const { return peerClass(peer, nowMs) == Class::Stained; }
    bool addressStained(const QString &address, qint64 nowMs) const
    {
        return addressClass(address, nowMs) == Class::Stained;
    }
    // A request's class: its peer's where the peer is known, else its
    // address's (a peer taking a new title at every association is judged
    // by its address).
    Class requestClass(const QString &peer, const QString &address, qint64 nowMs) const;

    int capacity() const { return m_capacity; }

private:
    class Kept
    {
    public:
        void mark(const QString &key, bool stained, qint64 nowMs, int capacity);
        Class classOf(const QString &key, qint64 nowMs) const;
        int size() const { return int(m_last.size()); }

    private:
        struct Event
        {
            qint64 atMs = 0;
            bool stained = false;
        };
        std::map<QString, Event> m_last;   // key -> its latest event
    };
    const int m_capacity;
    Kept m_peers;
    Kept m_addresses;
};
