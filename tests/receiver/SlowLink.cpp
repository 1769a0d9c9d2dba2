#include "SlowLink.h"

#include <QByteArray>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace {

qint64 nowUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

sockaddr_in loopback(const QString &address, quint16 port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address.isEmpty() ? "127.0.0.1" : address.toLatin1().constData(), &a.sin_addr);
    return a;
}

bool writeAll(int fd, const char *data, qsizetype n)
{
    while (n > 0) {
        const ssize_t sent = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        n -= sent;
    }
    return true;
}

// As on a real link, where a sender's window stays near what the link
// carries: an Ethernet segment size instead of the loopback's 64 KB, a
// small window and small buffers. Without them a sender's window, and with
// it its own send buffer, grows to megabytes, minutes of data at a slow
// link's rate: it has written its whole object long before the receiver has
// it, and its socket timeout (storescu's is 60 s) runs out while it waits
// for the answer.
void likeARealLink(int fd)
{
    const int segment = 1448;
    ::setsockopt(fd, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    const int window = 16 * 1024;
    ::setsockopt(fd, IPPROTO_TCP, TCP_WINDOW_CLAMP, &window, sizeof window);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &window, sizeof window);
}

} // namespace

SlowLink::SlowLink(quint16 targetPort, int bytesPerSecond, int delayMs, const QString &fromAddress, quint16 listenPort)
    : m_target(targetPort), m_bytesPerSecond(std::max(1, bytesPerSecond)), m_delayMs(std::max(0, delayMs)),
      m_fromAddress(fromAddress)
{
    m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listen < 0)
        return;
    const int on = 1;
    ::setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    likeARealLink(m_listen);
    sockaddr_in address = loopback(QString(), listenPort);
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_listen, 64) != 0
        || ::getsockname(m_listen, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_listen);
        m_listen = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { acceptLoop(); });
}

SlowLink::~SlowLink()
{
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    {
        std::lock_guard lock(m_mutex);
        for (const int fd : m_sockets)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (std::thread &t : m_threads)
        t.join();
    for (const int fd : m_sockets)
        ::close(fd);
    if (m_listen >= 0)
        ::close(m_listen);
}

void SlowLink::acceptLoop()
{
    while (!m_stop) {
        pollfd p{m_listen, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0)
            continue;
        const int sender = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (sender < 0)
            continue;
        const int receiver = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        likeARealLink(receiver);
        sockaddr_in local = loopback(m_fromAddress, 0);
        sockaddr_in target = loopback(QString(), m_target);
        if (receiver < 0 || ::bind(receiver, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0
            || ::connect(receiver, reinterpret_cast<sockaddr *>(&target), sizeof target) != 0) {
            ::close(sender);
            if (receiver >= 0)
                ::close(receiver);
            continue;
        }
        std::lock_guard lock(m_mutex);
        m_sockets.push_back(sender);
        m_sockets.push_back(receiver);
        m_threads.emplace_back([this, sender, receiver] { carry(sender, receiver); });
        m_threads.emplace_back([this, sender, receiver] { carry(receiver, sender); });
    }
}

void SlowLink::carry(int from, int to)
{
    // Bytes are taken from `from` no faster than the rate, in pieces of a
    // tenth of a second's worth, and handed on `delayMs` after they came.
    const qsizetype piece = std::clamp<qsizetype>(m_bytesPerSecond / 10, 256, 16384);
    std::deque<std::pair<qint64, QByteArray>> inFlight;   // (due, bytes)
    QByteArray buffer(piece, '\0');
    qint64 nextReadUs = nowUs();
    bool ended = false;
    while (!m_stop) {
        qint64 now = nowUs();
        while (!inFlight.empty() && inFlight.front().first <= now) {
            if (!writeAll(to, inFlight.front().second.constData(), inFlight.front().second.size())) {
                ::shutdown(from, SHUT_RDWR);
                return;
            }
            inFlight.pop_front();
        }
        if (ended && inFlight.empty()) {
            ::shutdown(to, SHUT_WR);
            return;
        }
        const bool canRead = !ended && now >= nextReadUs;
        qint64 waitUs = 100000;
        if (!inFlight.empty())
            waitUs = std::min(waitUs, inFlight.front().first - now);
        if (!ended && !canRead)
            waitUs = std::min(waitUs, nextReadUs - now);
        pollfd p{from, short(canRead ? POLLIN : 0), 0};
        ::poll(&p, 1, int(std::max<qint64>(0, (waitUs + 999) / 1000)));
        if (!canRead || !(p.revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t n = ::recv(from, buffer.data(), size_t(piece), 0);
        now = nowUs();
        if (n <= 0) {
            ended = true;
            continue;
        }
        inFlight.emplace_back(now + qint64(m_delayMs) * 1000, buffer.left(n));
        nextReadUs = std::max(nextReadUs, now - 100000) + qint64(n) * 1000000 / m_bytesPerSecond;
    }
}
