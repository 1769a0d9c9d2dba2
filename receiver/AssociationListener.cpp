#include "AssociationListener.h"

#include "AppError.h"
#include "ErrorLog.h"
#include "LogText.h"
#include "SlotReclaim.h"
#include "StoreScp.h"

#include <dcmtk/dcmnet/dul.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kSource = QStringLiteral("haldune AssociationListener");

// Larger requests do not occur in practice (128 presentation contexts with
// every transfer syntax stay far below); the toolkit's own bound is 1 MB.
constexpr quint32 kMaxAssociationRequest = 256 * 1024;

// The toolkit takes an accepted socket only through one process-wide
// setting, so the hand-over is done one connection at a time.
std::mutex g_handOver;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

AssociationListener::AssociationListener(const ReceiverSettings &settings, const DcmSharedSCPConfig &config)
    : m_settings(settings), m_config(config)
{
}

AssociationListener::~AssociationListener()
{
    if (m_network)
        ASC_dropNetwork(&m_network);
    if (m_listenSocket >= 0)
        ::close(m_listenSocket);
}

bool AssociationListener::open(QString &error)
{
    m_listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenSocket < 0) {
        error = errnoText();
        return false;
    }
    const int on = 1;
    ::setsockopt(m_listenSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Room for a whole association request while it is only peeked at.
    const int buffer = 1024 * 1024;
    ::setsockopt(m_listenSocket, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(m_settings.port);
    if (::bind(m_listenSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenSocket, 64) != 0) {
        error = errnoText();
        return false;
    }

    // An acceptor network without a listening socket of its own: while an
    // outside socket is set, the toolkit opens none.
    std::lock_guard lock(g_handOver);
    dcmExternalSocketHandle.set(m_listenSocket);
    const OFCondition cond = ASC_initializeNetwork(NET_ACCEPTOR, int(m_settings.port),
                                                   m_settings.associationRequestSeconds, &m_network);
    dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET);
    if (cond.bad()) {
        error = QString::fromLatin1(cond.text());
        m_network = nullptr;
        return false;
    }
    return true;
}

void AssociationListener::run(const std::atomic<bool> &stop)
{
    m_stop = &stop;
    while (!stop.load()) {
        pollfd listening{m_listenSocket, POLLIN, 0};
        const int ready = ::poll(&listening, 1, 250);
        watchdog();
        if (ready <= 0 || !(listening.revents & POLLIN))
            continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int socket = ::accept4(m_listenSocket, reinterpret_cast<sockaddr *>(&from), &length, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        auto connection = std::make_shared<ConnectionState>();
        connection->socket = socket;
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        connection->peer = QStringLiteral("%1:%2").arg(QString::fromLatin1(host)).arg(ntohs(from.sin_port));
        connection->touch();

        std::lock_guard lock(m_mutex);
        // Connections still short of an association request are bounded too.
        if (int(m_connections.size()) >= m_settings.maxAssociations * 4) {
            LogError(ErrorNumber::DicomNetwork,
                     QStringLiteral("Closed a connection from %1: %2 connections are open already")
                         .arg(connection->peer)
                         .arg(m_connections.size()),
                     kSource);
            ::close(socket);
            continue;
        }
        m_connections.push_back(connection);
        std::thread([this, connection] { serve(connection); }).detach();
    }
    endAll();
}

void AssociationListener::watchdog()
{
    const qint64 now = ConnectionState::nowMs();
    std::lock_guard lock(m_mutex);
    for (const auto &connection : m_connections) {
        if (!connection->endedByWatchdog && now - connection->lastCompleteMs > qint64(m_settings.stallSeconds) * 1000) {
            connection->endedByWatchdog = true;
            ::shutdown(connection->socket, SHUT_RDWR);
        }
    }
    freeSlotsWithoutProgress(now);
}

void AssociationListener::freeSlotsWithoutProgress(qint64 now)
{
    // What each slot holder has received over the last window, sampled here.
    std::vector<ConnectionState *> holders;
    std::vector<SlotHolder> progress;
    int ending = 0;
    for (const auto &connection : m_connections) {
        if (!connection->admitted)
            continue;
        if (connection->endedByWatchdog) {
            ++ending;
            continue;
        }
        ConnectionState &c = *connection;
        SlotHolder h = c.progress.sample(now, ConnectionState::BytesReceived(c.socket), c.lastCompleteMs,
                                         c.bytesAtComplete);
        h.answering = c.answering;
        holders.push_back(&c);
        progress.push_back(h);
    }
    if (m_waiting.empty())
        return;
    const SlotReclaimRules rules{m_settings.idleSeconds, m_settings.minBytesPerSecond};
    const int freeSlots = std::max(0, m_settings.maxAssociations - m_associations);
    for (const SlotRelease &release : ChooseSlotsToFree(progress, int(m_waiting.size()), freeSlots, ending, rules, now)) {
        ConnectionState &c = *holders[release.holder];
        c.setEndReason(release.reason);
        c.endedByWatchdog = true;
        LogError(ErrorNumber::DicomNetwork,
                 QStringLiteral("Aborted the association of \"%1\" at %2 to free its slot for %3 waiting: %4")
                     .arg(c.callingAe, c.peer)
                     .arg(m_waiting.size())
                     .arg(release.reason),
                 kSource);
        // A-ABORT from the service provider, then the association's own
        // thread finds its connection gone.
        static const unsigned char abortPdu[10] = {0x07, 0, 0, 0, 0, 4, 0, 0, 2, 0};
        [[maybe_unused]] const ssize_t sent = ::send(c.socket, abortPdu, sizeof abortPdu, MSG_DONTWAIT | MSG_NOSIGNAL);
        ::shutdown(c.socket, SHUT_RDWR);
    }
}

bool AssociationListener::admit(ConnectionState &connection)
{
    std::unique_lock lock(m_mutex);
    const quint64 ticket = m_nextTicket++;
    m_waiting.push_back(ticket);
    const bool admitted = m_slotFree.wait_for(lock, std::chrono::seconds(m_settings.messageSeconds), [&] {
        return (m_associations < m_settings.maxAssociations && m_waiting.front() == ticket) || m_stop->load();
    }) && !m_stop->load();
    m_waiting.erase(std::find(m_waiting.begin(), m_waiting.end(), ticket));
    if (admitted) {
        ++m_associations;
        connection.admitted = true;
        connection.touch();   // the wait for the slot is not the peer's idleness
    }
    // The next in line may fit too.
    m_slotFree.notify_all();
    return admitted;
}

void AssociationListener::endAll()
{
    std::unique_lock lock(m_mutex);
    for (const auto &connection : m_connections)
        ::shutdown(connection->socket, SHUT_RDWR);
    m_slotFree.notify_all();
    m_idle.wait_for(lock, std::chrono::seconds(10), [this] { return m_connections.empty(); });
}

bool AssociationListener::waitForRequest(ConnectionState &connection, QString &why)
{
    const qint64 deadline = ConnectionState::nowMs() + qint64(m_settings.associationRequestSeconds) * 1000;
    std::vector<unsigned char> buffer(6);
    size_t wanted = 6;
    size_t seen = 0;
    for (;;) {
        const qint64 left = deadline - ConnectionState::nowMs();
        if (left <= 0 || m_stop->load()) {
            why = QStringLiteral("no complete association request within %1 s (%2 bytes)")
                      .arg(m_settings.associationRequestSeconds)
                      .arg(seen);
            return false;
        }
        pollfd pending{connection.socket, POLLIN, 0};
        if (::poll(&pending, 1, int(std::min<qint64>(left, 250))) <= 0)
            continue;
        const ssize_t n = ::recv(connection.socket, buffer.data(), wanted, MSG_PEEK | MSG_DONTWAIT);
        if (n == 0) {
            why = seen ? QStringLiteral("closed by the peer inside its association request") : QString();
            return false;
        }
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            why = errnoText();
            return false;
        }
        if (size_t(n) == seen) {
            // Only part of the request is there; poll reports it at once again.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        seen = size_t(n);
        if (seen >= 6 && wanted == 6) {
            if (buffer[0] != 0x01) {
                why = QStringLiteral("it sent PDU type %1 instead of an association request").arg(buffer[0]);
                return false;
            }
            const quint32 length = quint32(buffer[2]) << 24 | quint32(buffer[3]) << 16 | quint32(buffer[4]) << 8 | buffer[5];
            if (length > kMaxAssociationRequest) {
                why = QStringLiteral("its association request of %1 bytes is too large").arg(length);
                return false;
            }
            wanted = 6 + length;
            buffer.resize(wanted);
            seen = 0;   // peek again for the whole request
            continue;
        }
        if (seen >= wanted)
            return true;
    }
}

T_ASC_Association *AssociationListener::receiveRequest(ConnectionState &connection, QString &why)
{
    // The toolkit closes its own copy of the socket with the association.
    const int handed = ::dup(connection.socket);
    if (handed < 0) {
        why = errnoText();
        return nullptr;
    }
    T_ASC_Association *association = nullptr;
    OFCondition cond;
    {
        std::lock_guard lock(g_handOver);
        dcmExternalSocketHandle.set(handed);
        cond = ASC_receiveAssociation(m_network, &association, int(m_config->getMaxReceivePDULength()), nullptr,
                                      nullptr, OFFalse, DUL_NOBLOCK, m_settings.associationRequestSeconds);
        dcmExternalSocketHandle.set(DCMNET_INVALID_SOCKET);
    }
    if (cond.bad()) {
        why = QString::fromLatin1(cond.text());
        if (association) {
            ASC_dropAssociation(association);
            ASC_destroyAssociation(&association);
        } else {
            ::close(handed);
        }
        return nullptr;
    }
    return association;
}

void AssociationListener::serve(std::shared_ptr<ConnectionState> connection)
{
    QString why;
    if (waitForRequest(*connection, why)) {
        if (T_ASC_Association *association = receiveRequest(*connection, why)) {
            {
                std::lock_guard lock(m_mutex);
                connection->callingAe =
                    EscapeControlCharacters(QString::fromLatin1(association->params->DULparams.callingAPTitle).trimmed());
            }
            // Beyond the limit an association waits for a free slot a while
            // (its sender waits for our answer) before it is turned away.
            const bool admitted = admit(*connection);
            if (admitted) {
                {
                    StoreScp scp(m_settings, *connection);
                    scp.setSharedConfig(m_config);
                    scp.runAssociation(association);   // the SCP drops the association when it goes
                }
                std::lock_guard lock(m_mutex);
                --m_associations;
                connection->admitted = false;
                m_slotFree.notify_all();
            } else {
                LogError(ErrorNumber::DicomNetwork,
                         QStringLiteral("Refused an association from %1: %2 associations kept running for %3 s "
                                        "(local limit exceeded)")
                             .arg(connection->peer)
                             .arg(m_settings.maxAssociations)
                             .arg(m_settings.messageSeconds),
                         kSource);
                T_ASC_RejectParameters reject{ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                                              ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED};
                ASC_rejectAssociation(association, &reject);
                ASC_dropAssociation(association);
                ASC_destroyAssociation(&association);
            }
            why.clear();
        } else if (!why.isEmpty()) {
            why = QStringLiteral("its association request could not be read: ") + why;
        }
    }
    if (!why.isEmpty())
        LogError(ErrorNumber::DicomNetwork, QStringLiteral("Closed the connection from %1: %2").arg(connection->peer, why),
                 kSource);

    // Out of the watchdog's sight before the descriptor can be reused.
    {
        std::lock_guard lock(m_mutex);
        m_connections.remove(connection);
        if (m_connections.empty())
            m_idle.notify_all();
    }
    ::close(connection->socket);
}
