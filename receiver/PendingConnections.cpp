#include "PendingConnections.h"

#include <algorithm>
#include <map>
#include <cerrno>
#include <cstring>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Larger requests do not occur in practice (128 presentation contexts with
// every transfer syntax stay far below); the toolkit's own bound is 1 MB.
constexpr quint32 kMaxAssociationRequest = 256 * 1024;
// Part of a request is there: how soon to look for the rest.
constexpr qint64 kPartLookMs = 20;

QString seconds(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'g', 3);
}

} // namespace

PendingConnections::PendingConnections(int capacity, int requestSeconds)
    : m_capacity(std::max(1, capacity)), m_requestMs(qint64(requestSeconds) * 1000)
{
}

PendingConnections::~PendingConnections()
{
    for (const Waiting &w : m_waiting)
        ::close(w.peer.socket);
}

std::vector<QString> PendingConnections::crowdedAddresses() const
{
    std::map<QString, int> count;
    int most = 0;
    for (const Waiting &w : m_waiting)
        most = std::max(most, ++count[w.peer.host]);
    std::vector<QString> crowded;
    for (const auto &[host, n] : count) {
        if (n == most)
            crowded.push_back(host);
    }
    return crowded;
}

std::vector<qint64> PendingConnections::waits() const
{
    // Under pressure the connections of the crowded address get a fifth of
    // the bound, so a flood from one address turns over five times as fast
    // while the others keep their whole bound.
    const bool pressure = int(m_waiting.size()) * 2 > m_capacity;
    const std::vector<QString> crowded = pressure ? crowdedAddresses() : std::vector<QString>{};
    std::vector<qint64> waits;
    waits.reserve(m_waiting.size());
    for (const Waiting &w : m_waiting) {
        const bool short_ = std::find(crowded.begin(), crowded.end(), w.peer.host) != crowded.end();
        waits.push_back(short_ ? shortWaitMs() : m_requestMs);
    }
    return waits;
}

std::list<PendingConnections::Waiting>::const_iterator PendingConnections::giveWay(qint64 nowMs) const
{
    // The oldest of the crowded address's connections that sent nothing,
    // else the oldest of them; none that has not had its fifth of the bound.
    const std::vector<QString> crowded = crowdedAddresses();
    auto chosen = m_waiting.end();
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        if (nowMs - it->acceptedMs < shortWaitMs())
            break;
        if (std::find(crowded.begin(), crowded.end(), it->peer.host) == crowded.end())
            continue;
        if (it->seen == 0)
            return it;
        if (chosen == m_waiting.end())
            chosen = it;
    }
    return chosen;
}

bool PendingConnections::canTake(qint64 nowMs) const
{
    return int(m_waiting.size()) < m_capacity || giveWay(nowMs) != m_waiting.end();
}

PendingConnections::Closed PendingConnections::close(const Waiting &w, Closed::Reason reason, const QString &why) const
{
    ::close(w.peer.socket);
    Closed closed;
    closed.peer = w.peer;
    closed.reason = reason;
    closed.why = why;
    return closed;
}

void PendingConnections::take(const Peer &peer, qint64 nowMs, std::vector<Closed> &closed)
{
    if (int(m_waiting.size()) >= m_capacity) {
        const auto oldest = giveWay(nowMs);
        if (oldest != m_waiting.end()) {
            const Waiting &w = *oldest;
            closed.push_back(close(w, Closed::MadeRoom,
                                   QStringLiteral("no complete association request after %1 s (%2 bytes) while %3 "
                                                  "connections waited for theirs; the oldest gives way to a new one")
                                       .arg(seconds(nowMs - w.acceptedMs))
                                       .arg(w.seen)
                                       .arg(m_waiting.size())));
            m_waiting.erase(oldest);
        }
    }
    Waiting w;
    w.peer = peer;
    w.acceptedMs = nowMs;
    m_waiting.push_back(w);
}

int PendingConnections::prepare(std::vector<pollfd> &fds, qint64 nowMs, int longestMs)
{
    m_pollFirst = fds.size();
    m_polled = m_waiting.size();
    qint64 sleep = longestMs;
    const std::vector<qint64> wait = waits();
    size_t index = 0;
    for (const Waiting &w : m_waiting) {
        const bool part = w.nextLookMs != 0;
        // While part of a request is there, the poll would report it at once
        // again: only its end is watched, and the rest looked for in a while.
        fds.push_back({w.peer.socket, short(part ? POLLRDHUP : POLLIN | POLLRDHUP), 0});
        if (part)
            sleep = std::min(sleep, w.nextLookMs - nowMs);
        sleep = std::min(sleep, w.acceptedMs + wait[index++] - nowMs);
    }
    // At the cap, a connection can give way once it has had its fifth of the
    // bound, the same moment it is due to be closed anyway (see above); until
    // then nothing is to be done for a new one, which stays queued.
    return int(std::max<qint64>(0, sleep));
}

PendingConnections::Verdict PendingConnections::inspect(Waiting &w, short revents, qint64 nowMs, Closed &closed) const
{
    int available = 0;
    if (::ioctl(w.peer.socket, FIONREAD, &available) != 0) {
        closed = close(w, Closed::Failed, QString::fromLocal8Bit(std::strerror(errno)));
        return Verdict::Closed;
    }
    if (available == 0) {
        char byte;
        const ssize_t n = ::recv(w.peer.socket, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
            closed = close(w, w.seen ? Closed::ClosedInside : Closed::Left,
                           w.seen ? QStringLiteral("closed by the peer inside its association request") : QString());
            return Verdict::Closed;
        }
        return Verdict::Wait;
    }
    w.seen = quint64(available);
    if (w.wanted == 0 && available >= 6) {
        unsigned char head[6];
        if (::recv(w.peer.socket, head, sizeof head, MSG_PEEK | MSG_DONTWAIT) != 6) {
            w.nextLookMs = (nowMs / kPartLookMs + 1) * kPartLookMs;
            return Verdict::Wait;
        }
        if (head[0] != 0x01) {
            closed = close(w, Closed::NotARequest,
                           QStringLiteral("it sent PDU type %1 instead of an association request").arg(head[0]));
            return Verdict::Closed;
        }
        const quint32 length = quint32(head[2]) << 24 | quint32(head[3]) << 16 | quint32(head[4]) << 8 | head[5];
        if (length > kMaxAssociationRequest) {
            closed = close(w, Closed::TooLarge, QStringLiteral("its association request of %1 bytes is too large").arg(length));
            return Verdict::Closed;
        }
        w.wanted = 6 + length;
    }
    if (w.wanted != 0 && quint64(available) >= w.wanted)
        return Verdict::Ready;
    if (revents & POLLRDHUP) {
        closed = close(w, Closed::ClosedInside, QStringLiteral("closed by the peer inside its association request"));
        return Verdict::Closed;
    }
    // On a common beat, so that many partial requests wake the loop once.
    w.nextLookMs = (nowMs / kPartLookMs + 1) * kPartLookMs;
    return Verdict::Wait;
}

void PendingConnections::look(const std::vector<pollfd> &fds, qint64 nowMs, std::vector<Peer> &ready,
                              std::vector<Closed> &closed)
{
    const std::vector<qint64> wait = waits();
    size_t index = 0;
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++index) {
        Waiting &w = *it;
        const short revents = index < m_polled && m_pollFirst + index < fds.size() ? fds[m_pollFirst + index].revents : 0;
        Verdict verdict = Verdict::Wait;
        Closed why;
        if (revents != 0 || (w.nextLookMs != 0 && nowMs >= w.nextLookMs))
            verdict = inspect(w, revents, nowMs, why);
        if (verdict == Verdict::Wait && nowMs - w.acceptedMs >= wait[index]) {
            why = close(w, w.seen ? Closed::IncompleteRequest : Closed::NoRequest,
                        QStringLiteral("no complete association request within %1 s (%2 bytes)")
                            .arg(seconds(wait[index]))
                            .arg(w.seen));
            verdict = Verdict::Closed;
        }
        if (verdict == Verdict::Wait) {
            ++it;
            continue;
        }
        if (verdict == Verdict::Ready)
            ready.push_back(w.peer);
        else
            closed.push_back(why);
        it = m_waiting.erase(it);
    }
}
