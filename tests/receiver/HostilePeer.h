#pragma once

// A peer that takes what the receiver offers and gives nothing useful back,
// on its own thread, coming back at once whenever the receiver ends it: a
// bare connection that never asks for an association, or an association
// that holds a slot without storing anything (or next to nothing).

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

enum class Hostility {
    Silent,           // connects and never sends an association request
    PartialRequest,   // connects and sends the first 20 bytes of an association request
    Idle,             // associates and sends nothing
    HalfPdu,          // associates and sends 100 bytes of a 1000-byte PDU
    Trickle,          // a C-STORE command, then a 2-byte PDV every interval
    SlowBytes,        // a C-STORE command, then a PDU one byte every interval
    Echo,             // a C-ECHO every interval
    TinyStores,       // stores an image of 8 x 8 pixels every interval
    Paced,            // stores images of a given size at a given rate, one after the other (see Pacing)
};

// How a Paced peer sends: C-STORE data at `bytesPerSecond`, in images of
// about `objectBytes` of pixel data each.
struct Pacing
{
    int bytesPerSecond = 1536;
    int objectBytes = 1024 * 1024;
};

// Who a peer is to the receiver: its calling AE title at its address.
struct PeerIdentity
{
    QString callingAe = QStringLiteral("RAWSCU");
    QString address;                       // bound before connecting (empty: 127.0.0.1)
    bool newTitleEachAssociation = false;  // "<callingAe><n>" at its n-th association
    // A new address at every connection: `address` is then the first two
    // parts ("127.9"), the other two counted up across all such peers.
    bool newAddressEachConnection = false;
};

class HostilePeer
{
public:
    // `intervalMs` paces Trickle, SlowBytes, Echo and TinyStores.
    HostilePeer(quint16 port, Hostility kind, int intervalMs = 1000, const QString &callingAe = QStringLiteral("RAWSCU"));
    HostilePeer(quint16 port, Hostility kind, int intervalMs, const PeerIdentity &identity);
    HostilePeer(quint16 port, const Pacing &pacing, const PeerIdentity &identity);
    ~HostilePeer();   // stops and joins
    HostilePeer(const HostilePeer &) = delete;
    HostilePeer &operator=(const HostilePeer &) = delete;

    // Asks the peer to stop (it stops within a tenth of a second); stop()
    // also waits for it.
    void requestStop() { m_stop = true; }
    void stop();
    int connected() const { return m_connected; }
    int accepted() const { return m_accepted; }   // associations accepted
    int refused() const { return m_refused; }     // association requests rejected
    int echoed() const { return m_echoed; }       // C-ECHO answered

    struct End
    {
        quint16 localPort;
        bool aborted;   // an A-ABORT came before the close
    };
    // Connections (or associations) the receiver ended.
    std::vector<End> ended() const;
    int endedCount() const;

    // TinyStores and Paced: the SOP Instance UIDs answered with success, and those
    // sent without an answer (the association ended meanwhile).
    QStringList acknowledged() const;
    QStringList unanswered() const;

private:
    void loop(quint16 port);
    void hold(class RawAssociation &peer);
    bool storeTinyImage(class RawAssociation &peer, int context);
    bool storePaced(class RawAssociation &peer, int context);
    // Keeps the answer to the image `sopInstance` (none when not `received`);
    // returns `received`.
    bool noteAnswer(const QString &sopInstance, bool received, int status);

    const Hostility m_kind;
    const int m_intervalMs;
    const PeerIdentity m_identity;
    const Pacing m_pacing;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connected{0};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_refused{0};
    std::atomic<int> m_echoed{0};
    mutable std::mutex m_mutex;
    std::vector<End> m_ended;
    QStringList m_acknowledged, m_unanswered;
    std::thread m_thread;
};

// A flood of hostile peers, as the tests count and stop them.
namespace hostile {

using Peers = std::vector<std::unique_ptr<HostilePeer>>;

// The sum of `count` over the peers.
int total(const Peers &peers, const std::function<int(const HostilePeer &)> &count);
int acceptedTotal(const Peers &peers);   // associations accepted
int endedTotal(const Peers &peers);      // ends by the receiver
int everAccepted(const Peers &peers);    // peers accepted at least once
bool everyPeerEnded(const Peers &peers);
// Asks every peer to stop and lets them go (each stops and is joined as it goes).
void stopAll(Peers &peers);

} // namespace hostile
