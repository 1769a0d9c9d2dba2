#pragma once

#include <QString>

#include <poll.h>

#include <list>
#include <vector>

// Connections that have not sent their association request yet. They are
// kept by the accepting loop itself, a descriptor and a few numbers each, no
// thread, and judged apart from associations: each may wait for its whole
// A-ASSOCIATE-RQ up to the association-request bound, and at most
// `capacity` wait at once. While more than half the room is taken, the
// connections of the address holding the most of them wait a fifth of the
// bound; the others keep all of it. At the cap, a new connection takes the
// place of the oldest connection of that address (one that sent nothing
// before one that sent part of its request) once it has waited that fifth;
// until then new connections stay in the system's queue. So a flood from one
// address turns over five times as fast and evicts only its own.
// Nothing of the request is read here: it is only peeked at, and once it is
// all there the connection is handed on for the toolkit to read it.
class PendingConnections
{
public:
    PendingConnections(int capacity, int requestSeconds);
    ~PendingConnections();   // closes what is still waiting
    PendingConnections(const PendingConnections &) = delete;
    PendingConnections &operator=(const PendingConnections &) = delete;

    struct Peer
    {
        int socket = -1;
        QString host;
        quint16 port = 0;
        QString text() const { return host + QLatin1Char(':') + QString::number(port); }
    };

    // A connection closed here, and why.
    struct Closed
    {
        enum Reason { Left, NoRequest, IncompleteRequest, MadeRoom, NotARequest, TooLarge, ClosedInside, Failed };
        Peer peer;                // its socket already closed
        Reason reason = Left;     // Left: the peer closed without a word, nothing to tell
        QString why;              // for the log line
    };

    // Whether a new connection can be taken now (room, or one old enough to give way).
    bool canTake(qint64 nowMs) const;
    // Takes a new connection, closing the one it replaces (appended to `closed`).
    void take(const Peer &peer, qint64 nowMs, std::vector<Closed> &closed);

    // Appends the waiting connections to `fds` (after the caller's own), and
    // returns how long a poll may sleep, at most `longestMs`, before one of
    // them is due to be looked at again, to give way or to be closed.
    int prepare(std::vector<pollfd> &fds, qint64 nowMs, int longestMs);
    // After the poll: connections whose request is complete go to `ready`
    // (no longer waiting here, socket open); those that closed, sent
    // something else or waited too long to `closed`.
    void look(const std::vector<pollfd> &fds, qint64 nowMs, std::vector<Peer> &ready, std::vector<Closed> &closed);

    int size() const { return int(m_waiting.size()); }
    int capacity() const { return m_capacity; }
    // How long a connection of the address holding the most waits under
    // pressure, and at least before it gives way: a fifth of the bound.
    qint64 shortWaitMs() const { return m_requestMs / 5; }

private:
    struct Waiting
    {
        Peer peer;
        qint64 acceptedMs = 0;
        quint32 wanted = 0;       // bytes of the whole request (0: its header is not there yet)
        quint64 seen = 0;         // bytes there at the last look
        qint64 nextLookMs = 0;    // only part of it there: look again then (0: when data comes)
    };
    enum class Verdict { Wait, Ready, Closed };
    Verdict inspect(Waiting &w, short revents, qint64 nowMs, Closed &closed) const;
    // The addresses holding the most waiting connections (ties all count).
    std::vector<QString> crowdedAddresses() const;
    // How long each waits now, in the order they wait.
    std::vector<qint64> waits() const;
    std::list<Waiting>::const_iterator giveWay(qint64 nowMs) const;
    Closed close(const Waiting &w, Closed::Reason reason, const QString &why) const;

    const int m_capacity;
    const qint64 m_requestMs;
    std::list<Waiting> m_waiting;   // oldest first
    size_t m_pollFirst = 0;         // where prepare put them in the poll set
    size_t m_polled = 0;
};
