#pragma once

#include <QString>

#include <poll.h>

#include <list>
#include <vector>

// Connections that have not sent their association request yet. They are
// kept by the accepting loop itself, a descriptor and a few numbers each, no
// thread, and judged apart from associations: each may wait for its whole
// A-ASSOCIATE-RQ up to the association-request bound (a fifth of it while
// more than half the room is taken), and at most `capacity` wait at once.
// A new connection beyond that takes the place of the oldest one that has
// waited at least kMinWaitMs, preferring one that sent nothing; while every
// waiting one is younger, new connections stay in the system's queue.
// Nothing of the request is read here: it is only peeked at, and once it is
// all there the connection is handed on for the toolkit to read it.
class PendingConnections
{
public:
    static constexpr qint64 kMinWaitMs = 100;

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
    qint64 waitMs() const;
    std::list<Waiting>::const_iterator giveWay(qint64 nowMs) const;
    Closed close(const Waiting &w, Closed::Reason reason, const QString &why) const;

    const int m_capacity;
    const qint64 m_requestMs;
    std::list<Waiting> m_waiting;   // oldest first
    size_t m_pollFirst = 0;         // where prepare put them in the poll set
    size_t m_polled = 0;
};
