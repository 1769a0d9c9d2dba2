/*
 * Runs each hostile peer on its own thread: loop() connects to the port again and again, using the
 * address and calling title from its identity. For most kinds it then asks for an association and
 * waits for the answer. It hands each connection to hold(), which plays the chosen misbehaviour
 * until the receiver closes or aborts it, or the peer is stopped. Counters are atomics that the
 * test thread reads without locking, while the lists of ends and of answered or unanswered
 * instances sit behind m_mutex and are copied out whole. The hostile namespace adds sums over a
 * group of peers and a stop that asks every peer before joining any.
 */
#include "HostilePeer.h"

#include "RawAssociation.h"
#include "RawDicom.h"

#include <QElapsedTimer>
#include <QThread>

#include <algorithm>

namespace {

// It is also the longest a stop request waits to be seen by hold() or by the wait for negotiation.
constexpr int kLookMs = 100;   // how often a waiting peer looks for its end and for the stop

// Every field but the calling title keeps its default, so the string constructor gives one fixed
// title at the default address.
PeerIdentity titled(const QString &callingAe)
{
    PeerIdentity identity;
    identity.callingAe = callingAe;
    return identity;
}

} // namespace

HostilePeer::HostilePeer(quint16 port, Hostility kind, int intervalMs, const QString &callingAe)
    : HostilePeer(port, kind, intervalMs, titled(callingAe))
{
}

// m_thread is declared last in the class, so the thread starts only after every member it reads is
// initialized.
HostilePeer::HostilePeer(quint16 port, Hostility kind, int intervalMs, const PeerIdentity &identity)
    : m_kind(kind), m_intervalMs(intervalMs), m_identity(identity), m_thread([this, port] { loop(port); })
{
}

// Paced ignores intervalMs: a new image may start 100 ms after the previous step began.
HostilePeer::HostilePeer(quint16 port, const Pacing &pacing, const PeerIdentity &identity)
    : m_kind(Hostility::Paced), m_intervalMs(100), m_identity(identity), m_pacing(pacing),
      m_thread([this, port] { loop(port); })
{
}

// Joining here keeps the thread from touching members after they are destroyed.
HostilePeer::~HostilePeer()
{
    stop();
}

void HostilePeer::stop()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::vector<HostilePeer::End> HostilePeer::ended() const
{
    std::lock_guard lock(m_mutex);
    return m_ended;
}

int HostilePeer::endedCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_ended.size());
}

QStringList HostilePeer::acknowledged() const
{
    std::lock_guard lock(m_mutex);
    return m_acknowledged;
}

QStringList HostilePeer::unanswered() const
{
    std::lock_guard lock(m_mutex);
    return m_unanswered;
}

void HostilePeer::loop(quint16 port)
{
    // This counts loop turns, including failed connects, so the numbers in the titles can skip.
    int associations = 0;
    while (!m_stop) {
        RawAssociation peer;
        if (m_identity.newAddressEachConnection) {
            // The counter is shared by all peers in the process, so no two connections get the
            // same address until 62500 have been made.
            static std::atomic<int> next{0};
            const int n = next++ % 62500;
            peer.setLocalAddress(QStringLiteral("%1.%2.%3").arg(m_identity.address).arg(n / 250).arg(n % 250 + 1));
        } else {
            peer.setLocalAddress(m_identity.address);
        }
        // The title is cut to its first 10 characters before the number: "RAWSCU" gives "RAWSCU1",
        // "RAWSCU2", and so on.
        peer.setCallingAe(m_identity.newTitleEachAssociation
                              ? m_identity.callingAe.left(10) + QString::number(++associations)
                              : m_identity.callingAe);
        // A refused connect is retried after 100 ms and is not counted.
        if (!peer.connect(port)) {
            QThread::msleep(100);
            continue;
        }
        ++m_connected;
        const QStringList classes{QString::fromLatin1(raw::kImageClass),
                                  QString::fromLatin1(RawAssociation::kVerificationClass)};
        const QString syntax = QString::fromLatin1(raw::kExplicitLittle);
        if (m_kind == Hostility::PartialRequest) {
            // Only the first 20 bytes are sent, and hold() then just waits for the close.
            peer.send(peer.requestPdu(QStringLiteral("QARVEL"), classes, syntax).left(20));
        } else if (m_kind != Hostility::Silent) {
            // A failed request drops this connection and goes straight to a new one, without
            // sleeping.
            if (!peer.requestAssociation(QStringLiteral("QARVEL"), classes, syntax))
                continue;
            // Waits as long as the receiver lets it, but not past the stop.
            while (!m_stop && !peer.readable(kLookMs)) {
            }
            if (m_stop)
                continue;
            // An answer that never comes, or anything other than an accept or a reject, retries
            // without touching a counter.
            const RawAssociation::Negotiation negotiation = peer.awaitNegotiation(5000);
            if (negotiation.kind == RawAssociation::Negotiation::Rejected)
                ++m_refused;
            if (negotiation.kind != RawAssociation::Negotiation::Accepted)
                continue;
            ++m_accepted;
        }
        // Silent and PartialRequest reach this point without any association.
        hold(peer);
    }
}

bool HostilePeer::storeTinyImage(RawAssociation &peer, int context)
{
    const raw::Instance image = raw::greyImage(8, 8);
    const RawAssociation::Response response =
        peer.store(context, image.sopClass, image.sopInstance, raw::dataSet(image), 5000);
    return noteAnswer(image.sopInstance, response.received, response.status);
}

bool HostilePeer::storePaced(RawAssociation &peer, int context)
{
    constexpr int kColumns = 512;
    // The first argument is objectBytes / 1024, but at least 1; the default 1048576 gives 1024.
    const raw::Instance image = raw::greyImage(std::max(1, m_pacing.objectBytes / (2 * kColumns)), kColumns);
    const QByteArray data = raw::dataSet(image);
    if (!peer.sendStoreCommand(context, image.sopClass, image.sopInstance))
        return false;
    QElapsedTimer timer;
    timer.start();
    qsizetype at = 0;
    while (at < data.size()) {
        if (m_stop)
            return false;
        // The bytes owed so far minus those sent: at 1536 B/s, after 1000 ms with 1000 sent, due
        // is 536.
        const qint64 due = qint64(m_pacing.bytesPerSecond) * timer.elapsed() / 1000 - at;
        if (due <= 0) {
            // Until the next bytes are due; an abort or close ends it.
            if (peer.closedByPeer(20))
                return false;
            continue;
        }
        // PDVs of even length, as the toolkit wants them.
        const qsizetype n = std::min<qsizetype>({(due + 1) & ~qint64(1), 16000, data.size() - at});
        if (!peer.sendDataSetPdv(context, data.mid(at, n), at + n >= data.size()))
            return false;
        at += n;
    }
    const RawAssociation::Response response = peer.readResponse(30000);
    return noteAnswer(image.sopInstance, response.received, response.status);
}

// An answer with a nonzero status goes into neither list.
bool HostilePeer::noteAnswer(const QString &sopInstance, bool received, int status)
{
    std::lock_guard lock(m_mutex);
    if (!received)
        m_unanswered << sopInstance;
    else if (status == 0)
        m_acknowledged << sopInstance;
    return received;
}

void HostilePeer::hold(RawAssociation &peer)
{
    // These are the contexts for the first and second proposed abstract syntaxes, the image and
    // verification classes.
    const int image = RawAssociation::contextId(0);
    const int verification = RawAssociation::contextId(1);
    // A P-DATA-TF promising a 1000-byte PDV of a data set.
    QByteArray promised("\x04\x00\x00\x00\x03\xf0" "\x00\x00\x03\xec", 10);
    promised.append(char(image));
    promised.append('\0');
    switch (m_kind) {
    case Hostility::HalfPdu:
        // Only the first 6 bytes of the header go out, followed by 100 zero bytes.
        peer.send(promised.left(6) + QByteArray(100, '\0'));
        break;
    case Hostility::Trickle:
    case Hostility::SlowBytes:
        peer.sendStoreCommand(image, QString::fromLatin1(raw::kImageClass), raw::newUid());
        break;
    case Hostility::Silent:
    case Hostility::PartialRequest:
    case Hostility::Idle:
    case Hostility::Echo:
    case Hostility::TinyStores:
    case Hostility::Paced:
        break;
    }

    QElapsedTimer sinceStep;
    sinceStep.start();
    int bytesSent = 0;
    bool ended = false;
    // Each turn takes one step once the interval has passed, then waits up to kLookMs for a close.
    // Step timing is therefore only as fine as that wait.
    while (!m_stop && !ended) {
        if (sinceStep.elapsed() >= m_intervalMs) {
            sinceStep.restart();
            if (m_kind == Hostility::Trickle) {
                peer.sendDataSetPdv(image, QByteArray(2, '\0'), false);
            } else if (m_kind == Hostility::SlowBytes) {
                // The 12 promised bytes go out one by one, then zero bytes after them.
                const char byte = bytesSent < promised.size() ? promised[bytesSent] : '\0';
                ++bytesSent;
                peer.send(QByteArray(1, byte));
            } else if (m_kind == Hostility::Echo) {
                // A failed send, no answer, or a non-success status ends the hold as if the
                // receiver had ended it.
                if (peer.sendEchoCommand(verification) && peer.readResponse(5000).status == 0)
                    ++m_echoed;
                else
                    ended = true;
            } else if (m_kind == Hostility::TinyStores) {
                ended = !storeTinyImage(peer, image);
            } else if (m_kind == Hostility::Paced) {
                ended = !storePaced(peer, image);
            }
        }
        ended = ended || peer.closedByPeer(kLookMs);
    }
    // An end caused by the stop is not counted against the receiver.
    if (ended && !m_stop) {
        std::lock_guard lock(m_mutex);
        m_ended.push_back({peer.localPort(), peer.abortedByPeer()});
    }
}

namespace hostile {

int total(const Peers &peers, const std::function<int(const HostilePeer &)> &count)
{
    int sum = 0;
    for (const auto &peer : peers)
        sum += count(*peer);
    return sum;
}

int acceptedTotal(const Peers &peers)
{
    return total(peers, [](const HostilePeer &p) { return p.accepted(); });
}

int endedTotal(const Peers &peers)
{
    return total(peers, [](const HostilePeer &p) { return p.endedCount(); });
}

int everAccepted(const Peers &peers)
{
    // This counts peers, not associations.
    return total(peers, [](const HostilePeer &p) { return p.accepted() > 0 ? 1 : 0; });
}

bool everyPeerEnded(const Peers &peers)
{
    // The sum counts peers with no end at all, so an empty group also gives true.
    return total(peers, [](const HostilePeer &p) { return p.endedCount() > 0 ? 0 : 1; }) == 0;
}

// All peers are asked first, so their threads stop together. Each unique_ptr then joins its thread
// in the destructor as the vector is cleared.
void stopAll(Peers &peers)
{
    for (auto &peer : peers)
        peer->requestStop();
    peers.clear();
}

} // namespace hostile
