#include "AssociationListener.h"

#include "AdmissionOrder.h"
#include "AppError.h"
#include "ConnectionState.h"
#include "LogText.h"
#include "QuickAckTransport.h"
#include "ReceiverEvents.h"
#include "SlotReclaim.h"
#include "StoreScp.h"

#include <dcmtk/dcmnet/dul.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

const QString kSource = QStringLiteral("haldune AssociationListener");

// How often the watchdog looks at the associations.
constexpr qint64 kWatchMs = 250;
// How long a request turned away for want of a waiting place waits for
// its answer.
constexpr int kNoRoomAnswerMs = 1000;
// New connections taken at one turn of the loop, so the waiting ones are
// looked at in between.
constexpr int kAcceptsPerTurn = 16;

// The toolkit takes an accepted socket only through one process-wide
// setting, so the hand-over is done one connection at a time.
std::mutex g_handOver;

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A connection closed before its association request, for the log.
void reportClosed(const PendingConnections::Closed &closed)
{
    using C = PendingConnections::Closed;
    QString kind, summary;
    switch (closed.reason) {
    case C::Left:
        return;
    case C::NoRequest:
        kind = QStringLiteral("no request");
        summary = QStringLiteral("no association request in time");
        break;
    case C::IncompleteRequest:
        kind = QStringLiteral("incomplete request");
        summary = QStringLiteral("an incomplete association request");
        break;
    case C::MadeRoom:
        kind = QStringLiteral("made room");
        summary = QStringLiteral("the oldest without an association request gave way to new connections");
        break;
    case C::NotARequest:
        kind = QStringLiteral("not a request");
        summary = QStringLiteral("they sent something else than an association request");
        break;
    case C::TooLarge:
        kind = QStringLiteral("request too large");
        summary = QStringLiteral("association requests too large");
        break;
    case C::ClosedInside:
        kind = QStringLiteral("closed inside request");
        summary = QStringLiteral("closed by the peer inside the association request");
        break;
    case C::Failed:
        kind = QStringLiteral("request unreadable");
        summary = QStringLiteral("association requests that could not be read");
        break;
    }
    ReceiverEvents().report({ErrorNumber::DicomNetwork, kSource, kind, closed.peer.host,
                             QStringLiteral("Closed the connection from %1: %2").arg(closed.peer.text(), closed.why),
                             QStringLiteral("Closed %1 connections from %2 in the last %3 s: ") + summary});
}

} // namespace

AssociationListener::AssociationListener(const ReceiverSettings &settings, const DcmSharedSCPConfig &config)
    : m_settings(settings), m_config(config),
      m_pending(settings.maxAssociations * 4, settings.associationRequestSeconds),
      // Room for more stains than the slots can make in ten minutes, one
      // per slot at each grace.
      m_noProgress(int(std::min<qint64>(1 << 20, qint64(settings.maxAssociations) * NoProgressRecord::kKeepMs
                                                     / std::max<qint64>(1, SlotReclaimRules{settings.idleSeconds, 0}.graceMs()))))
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
    m_listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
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
    // A long queue: while the waiting room is full of young connections,
    // new ones wait there, in the order they came.
    if (::bind(m_listenSocket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::listen(m_listenSocket, SOMAXCONN) != 0) {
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
    // Senders that leave Nagle's algorithm on are answered without waiting
    // for our delayed acknowledgement (see QuickAckTransport.h).
    auto layer = std::make_unique<QuickAckTransportLayer>();
    const OFCondition installed = ASC_setTransportLayer(m_network, layer.get(), 1);
    if (installed.bad()) {
        error = QString::fromLatin1(installed.text());
        return false;
    }
    layer.release();   // the network owns it now
    return true;
}

void AssociationListener::run(const std::atomic<bool> &stop)
{
    m_stop = &stop;
    qint64 lastWatch = 0;
    std::vector<pollfd> fds;
    std::vector<PendingConnections::Peer> ready;
    std::vector<PendingConnections::Closed> closed;
    while (!stop.load()) {
        qint64 now = ConnectionState::nowMs();
        fds.clear();
        // While no new connection can be taken, the listening socket is not
        // watched: new ones wait in the system's queue.
        fds.push_back({m_listenSocket, short(m_pending.canTake(now) ? POLLIN : 0), 0});
        const int sleep = m_pending.prepare(fds, now, int(std::max<qint64>(0, lastWatch + kWatchMs - now)));
        ::poll(fds.data(), fds.size(), sleep);

        now = ConnectionState::nowMs();
        ready.clear();
        closed.clear();
        m_pending.look(fds, now, ready, closed);
        for (const PendingConnections::Peer &peer : ready)
            promote(peer);
        if (fds[0].revents & POLLIN)
            acceptNew(now, closed);
        for (const PendingConnections::Closed &c : closed)
            reportClosed(c);
        if (now - lastWatch >= kWatchMs) {
            lastWatch = now;
            watchdog(now);
            ReceiverEvents().tick();
        }
    }
    endAll();
    ReceiverEvents().flush();
}

void AssociationListener::acceptNew(qint64 now, std::vector<PendingConnections::Closed> &closed)
{
    for (int taken = 0; taken < kAcceptsPerTurn && m_pending.canTake(now); ++taken) {
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int socket = ::accept4(m_listenSocket, reinterpret_cast<sockaddr *>(&from), &length, SOCK_CLOEXEC);
        if (socket < 0)
            return;
        char host[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &from.sin_addr, host, sizeof host);
        m_pending.take({socket, QString::fromLatin1(host), ntohs(from.sin_port)}, now, closed);
    }
}

void AssociationListener::promote(const PendingConnections::Peer &peer)
{
    auto connection = std::make_shared<ConnectionState>();
    connection->socket = peer.socket;
    connection->host = peer.host;
    connection->peer = peer.text();
    connection->minBytesPerSecond = m_settings.minBytesPerSecond;
    connection->touch();
    std::lock_guard lock(m_mutex);
    m_connections.push_back(connection);
    std::thread([this, connection] { serve(connection); }).detach();
}

void AssociationListener::watchdog(qint64 now)
{
    std::lock_guard lock(m_mutex);
    reclaimSlots(now);
    // The order changes as records age, without an event: the request at
    // the front is woken here too.
    wakeNext(now);
}

void AssociationListener::recordSilence(const ConnectionState &connection, qint64 nowMs)
{
    // An association that stored at the rate is let fall silent.
    if (connection.lastStoreAtRateMs() != 0)
        return;
    m_noProgress.markStained(connection.peerKey, connection.host, nowMs);
}

void AssociationListener::recordStoresAtRate(ConnectionState &connection)
{
    const qint64 at = connection.lastStoreAtRateMs();
    if (at > connection.cleanToldMs) {
        connection.cleanToldMs = at;
        m_noProgress.markClean(connection.peerKey, connection.host, at);
    }
}

void AssociationListener::endMarkedAfterResponse(ConnectionState &c, const SlotHolder &h, qint64 now)
{
    // Between messages it ends at once; with no response within IdleSeconds,
    // at once too (its unacknowledged object is never stored).
    const bool between = !h.answering && !h.messageInProgress;
    if (!between && now - c.markedMs < qint64(m_settings.idleSeconds) * 1000)
        return;
    if (!c.claimForEnd())
        return;   // its response is being made: the association's thread ends it
    c.endedByWatchdog = true;
    c.abortNow();
}

SlotReclaimRules AssociationListener::rules() const
{
    return {m_settings.idleSeconds, m_settings.minBytesPerSecond, m_settings.stallSeconds, m_settings.turnSeconds,
            m_settings.maxAssociations};
}

void AssociationListener::reclaimSlots(qint64 now)
{
    // What each slot holder has received over the last window, sampled at
    // every look whether requests wait or not.
    std::vector<ConnectionState *> holders;
    SlotLook look;
    const qint64 windowMs = qint64(m_settings.idleSeconds) * 1000;
    for (const auto &connection : m_connections) {
        if (!connection->admitted)
            continue;
        ConnectionState &c = *connection;
        recordStoresAtRate(c);
        SlotHolder h;
        if (c.endedByWatchdog) {
            h.ending = true;
        } else {
            h = c.progress.sample(now, windowMs, c.counters());
            h.ending = h.endsAfterResponse = c.endAfterResponse;
            if (h.ending)
                endMarkedAfterResponse(c, h, now);
        }
        h.address = c.host;
        h.admittedMs = c.admittedMs;
        h.addressStained = m_noProgress.addressStained(c.host, now);
        h.stained = h.addressStained || m_noProgress.peerStained(c.peerKey, now);
        holders.push_back(&c);
        look.holders.push_back(h);
    }
    waitingRequests(look.waiting, now);
    if (look.waiting.empty())
        return;
    look.freeSlots = std::max(0, m_settings.maxAssociations - m_associations);
    look.freedAtOnceInLastGrace = now - m_lastFreedAtOnceMs < rules().graceMs();
    for (const SlotEnd &end : ChooseSlotEnds(look, rules(), now)) {
        ConnectionState &c = *holders[end.holder];
        if (end.afterResponse())
            endAfterResponse(c, end, look.holders[end.holder], now);
        else
            endAtOnce(c, end, int(look.waiting.size()), now);
    }
}

void AssociationListener::endAtOnce(ConnectionState &c, const SlotEnd &end, int waiting, qint64 now)
{
    if (!c.claimForEnd())
        return;   // one of its messages has just arrived: its turn comes at the next look
    m_lastFreedAtOnceMs = now;
    c.endedByWatchdog = true;
    // However much it stored before: the latest event decides.
    m_noProgress.markStained(c.peerKey, c.host, now);
    if (end.rule == SlotEnd::Stall) {
        const QString cause = QStringLiteral("nothing complete received within %1 s while requests wait")
                                  .arg(m_settings.stallSeconds);
        ReceiverEvents().report(
            {ErrorNumber::DicomNetwork, kSource, QStringLiteral("ended: stalled"), c.peerKey,
             QStringLiteral("Ended the association of \"%1\" at %2: %3; \"%1\" and %4 are stained and wait after the "
                            "others for ten minutes")
                 .arg(c.callingAe, c.peer, cause, c.host),
             QStringLiteral("Ended %1 associations of %2 in the last %3 s: ") + cause
                 + QStringLiteral(" (stained for ten minutes)")});
    } else {
        // Each rule its own episode, so the log tells which ones applied.
        QString rule;
        switch (end.rule) {
        case SlotEnd::Idle:
            rule = QStringLiteral("no complete message while others wait");
            break;
        case SlotEnd::NothingStored:
            rule = QStringLiteral("nothing stored while others wait");
            break;
        case SlotEnd::BelowRate:
            rule = QStringLiteral("less C-STORE data than MinBytesPerSecond (%1)").arg(m_settings.minBytesPerSecond);
            break;
        default:
            rule = QStringLiteral("messages slower than MinBytesPerSecond (%1)").arg(m_settings.minBytesPerSecond);
            break;
        }
        ReceiverEvents().report(
            {ErrorNumber::DicomNetwork, kSource, QStringLiteral("aborted to free a slot: ") + rule, c.peerKey,
             QStringLiteral("Aborted the association of \"%1\" at %2 to free its slot for %3 waiting: %4")
                 .arg(c.callingAe, c.peer)
                 .arg(waiting)
                 .arg(end.reason),
             QStringLiteral("Aborted %1 associations of %2 in the last %3 s to free their slots for waiting requests: ")
                 + rule});
    }
    // A-ABORT from the service provider, then the association's own thread
    // finds its connection gone.
    c.abortNow();
}

void AssociationListener::endAfterResponse(ConnectionState &c, const SlotEnd &end, SlotHolder &h, qint64 now)
{
    QString kind, summary;
    switch (end.rule) {
    case SlotEnd::Stained:
        kind = QStringLiteral("aborted: stained");
        summary = QStringLiteral("Aborted %1 associations of %2 in the last %3 s: stained, while requests that are not "
                                 "waited");
        break;
    case SlotEnd::FairShare:
        kind = QStringLiteral("aborted for a fair share of slots");
        summary = QStringLiteral("Aborted %1 associations of %2 in the last %3 s for a fair share of slots between "
                                 "addresses");
        break;
    default:
        kind = QStringLiteral("aborted: turn over");
        summary = QStringLiteral("Aborted %1 associations of %2 in the last %3 s: their turns were over while "
                                 "addresses holding no slot waited");
        break;
    }
    c.markedMs = now;
    c.endAfterResponse = true;
    ReceiverEvents().report(
        {ErrorNumber::DicomNetwork, kSource, kind, c.peerKey,
         QStringLiteral("Aborting the association of \"%1\" at %2 after the response to its object in progress "
                        "(at once if none comes within %3 s): %4")
             .arg(c.callingAe, c.peer)
             .arg(m_settings.idleSeconds)
             .arg(end.reason),
         summary});
    h.ending = h.endsAfterResponse = true;
    endMarkedAfterResponse(c, h, now);
}

SlotShares AssociationListener::slotShares(const std::vector<WaitingRequest> &described, qint64 nowMs)
{
    std::vector<SlotUser> users;
    for (const auto &connection : m_connections) {
        if (connection->admitted)
            users.push_back({connection->host, m_noProgress.addressStained(connection->host, nowMs)});
    }
    return SlotShares(m_settings.maxAssociations, users, described);
}

std::vector<AssociationListener::Waiter *> AssociationListener::waitingRequests(std::vector<WaitingRequest> &described,
                                                                               qint64 nowMs)
{
    std::vector<Waiter *> waiters;
    described.clear();
    std::set<QString> holding;
    for (const auto &connection : m_connections) {
        if (connection->admitted)
            holding.insert(connection->host);
    }
    for (Waiter &w : m_waiting) {
        if (w.noRoom)
            continue;   // on its way out
        waiters.push_back(&w);
        described.push_back({w.address, m_noProgress.requestClass(w.peer, w.address, nowMs),
                             m_noProgress.addressStained(w.address, nowMs),
                             holding.count(w.address) ? 0 : m_lastHeld.withoutSlotMs(w.address, nowMs)});
    }
    return waiters;
}

std::vector<AssociationListener::Waiter *> AssociationListener::admissionOrder(qint64 nowMs)
{
    std::vector<WaitingRequest> described;
    const std::vector<Waiter *> waiters = waitingRequests(described, nowMs);
    std::vector<Waiter *> ordered;
    for (const size_t i : AdmissionOrder(described, slotShares(described, nowMs)))
        ordered.push_back(waiters[i]);
    return ordered;
}

AssociationListener::Waiter *AssociationListener::requestToGiveUp(qint64 nowMs)
{
    std::vector<WaitingRequest> described;
    const std::vector<Waiter *> waiters = waitingRequests(described, nowMs);
    return waiters.empty() ? nullptr : waiters[RequestToGiveUp(described, slotShares(described, nowMs))];
}

void AssociationListener::wakeNext(qint64 nowMs)
{
    // Only the request whose turn it is: waking every waiter at each change
    // would cost a core under a flood of requests.
    if (m_associations >= m_settings.maxAssociations)
        return;
    const std::vector<Waiter *> order = admissionOrder(nowMs);
    if (!order.empty())
        order.front()->wake.notify_one();
}

AssociationListener::Admission AssociationListener::admit(ConnectionState &connection)
{
    std::unique_lock lock(m_mutex);
    Waiter *self = &m_waiting.emplace_back();
    self->peer = connection.peerKey;
    self->address = connection.host;
    // Room for so many waiting requests; beyond it one goes.
    const qint64 now = ConnectionState::nowMs();
    if (int(admissionOrder(now).size()) > m_settings.maxAssociations * 4) {
        Waiter *givenUp = requestToGiveUp(now);
        givenUp->noRoom = true;
        givenUp->wake.notify_one();
    }
    const bool turn = self->wake.wait_for(lock, std::chrono::seconds(m_settings.messageSeconds), [&] {
        return self->noRoom || m_stop->load()
               || (m_associations < m_settings.maxAssociations
                   && admissionOrder(ConnectionState::nowMs()).front() == self);
    });
    const Admission result = m_stop->load() ? Admission::Stopped
                             : self->noRoom ? Admission::NoRoom
                             : turn         ? Admission::Admitted
                                            : Admission::TimedOut;
    m_waiting.remove_if([self](const Waiter &w) { return &w == self; });
    if (result == Admission::Admitted) {
        ++m_associations;
        connection.admitted = true;
        connection.admittedMs = ConnectionState::nowMs();
        m_lastHeld.held(connection.host, connection.admittedMs);
        // The wait for the slot is not the peer's idleness, and progress is
        // judged from here.
        connection.admit();
        connection.progress = ProgressSampler(connection.lastCompleteMs);
    }
    // The next in line may fit too.
    wakeNext(ConnectionState::nowMs());
    return result;
}

void AssociationListener::release(ConnectionState &connection)
{
    std::lock_guard lock(m_mutex);
    const qint64 now = ConnectionState::nowMs();
    recordStoresAtRate(connection);
    if (connection.endedWithoutProgress)
        recordSilence(connection, now);
    m_lastHeld.held(connection.host, now);
    --m_associations;
    connection.admitted = false;
    wakeNext(now);
}

void AssociationListener::refuse(T_ASC_Association *association, ConnectionState &connection, Admission why)
{
    if (why != Admission::Stopped) {
        const QString cause = why == Admission::NoRoom
                                  ? QStringLiteral("%1 requests wait for a slot already").arg(m_settings.maxAssociations * 4)
                                  : QStringLiteral("%1 associations kept running for %2 s")
                                        .arg(m_settings.maxAssociations)
                                        .arg(m_settings.messageSeconds);
        ReceiverEvents().report(
            {ErrorNumber::DicomNetwork, kSource,
             why == Admission::NoRoom ? QStringLiteral("refused: no room to wait") : QStringLiteral("refused: no slot in time"),
             connection.peerKey,
             QStringLiteral("Refused an association from \"%1\" at %2: %3 (local limit exceeded)")
                 .arg(connection.callingAe, connection.peer, cause),
             QStringLiteral("Refused %1 associations from %2 in the last %3 s: ") + cause
                 + QStringLiteral(" (local limit exceeded)")});
    }
    T_ASC_RejectParameters reject{ASC_RESULT_REJECTEDTRANSIENT, ASC_SOURCE_SERVICEPROVIDER_PRESENTATION_RELATED,
                                  ASC_REASON_SP_PRES_LOCALLIMITEXCEEDED};
    ASC_rejectAssociation(association, &reject);
    ASC_dropAssociation(association);
    ASC_destroyAssociation(&association);
}

void AssociationListener::endAll()
{
    std::unique_lock lock(m_mutex);
    for (const auto &connection : m_connections)
        ::shutdown(connection->socket, SHUT_RDWR);
    for (Waiter &w : m_waiting)
        w.wake.notify_one();
    m_stopping.notify_all();
    m_idle.wait_for(lock, std::chrono::seconds(10), [this] { return m_connections.empty(); });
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
    if (T_ASC_Association *association = receiveRequest(*connection, why)) {
        {
            std::lock_guard lock(m_mutex);
            connection->callingAe =
                EscapeControlCharacters(QString::fromLatin1(association->params->DULparams.callingAPTitle).trimmed());
            connection->peerKey = ConnectionState::PeerKey(connection->callingAe, connection->host);
        }
        // Beyond the limit an association waits for a free slot a while
        // (its sender waits for our answer) before it is turned away.
        const Admission admission = admit(*connection);
        if (admission == Admission::Admitted) {
            {
                StoreScp scp(m_settings, *connection);
                scp.setSharedConfig(m_config);
                scp.runAssociation(association);   // the SCP drops the association when it goes
            }
            release(*connection);
        } else {
            if (admission == Admission::NoRoom) {
                // Turned away at once, a peer that comes back at once would
                // cost a thread and a refusal each turn, thousands a second:
                // the answer comes after a while, its thread asleep, holding
                // no waiting place.
                std::unique_lock lock(m_mutex);
                m_stopping.wait_for(lock, std::chrono::milliseconds(kNoRoomAnswerMs), [this] { return m_stop->load(); });
            }
            refuse(association, *connection, admission);
        }
    } else {
        ReceiverEvents().report(
            {ErrorNumber::DicomNetwork, kSource, QStringLiteral("request unreadable"), connection->host,
             QStringLiteral("Closed the connection from %1: its association request could not be read: %2")
                 .arg(connection->peer, EscapeControlCharacters(why)),
             QStringLiteral("Closed %1 connections from %2 in the last %3 s: association requests that could not be read")});
    }

    // Out of the watchdog's sight before the descriptor can be reused.
    {
        std::lock_guard lock(m_mutex);
        m_connections.remove(connection);
        if (m_connections.empty())
            m_idle.notify_all();
    }
    ::close(connection->socket);
}
