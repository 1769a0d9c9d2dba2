#pragma once

#include "NoProgressRecord.h"
#include "PendingConnections.h"
#include "StorageReceiver.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/scpcfg.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <memory>
#include <mutex>

struct ConnectionState;
struct WaitingRequest;

// Accepts TCP connections itself. A connection that has not sent its whole
// A-ASSOCIATE-RQ yet waits in the accepting loop, cheaply and apart from the
// associations (see PendingConnections.h); once the request is there the
// connection gets its own thread, which lets the toolkit read the request
// (without waiting) and runs the association. Requests beyond the
// association limit wait for a slot in the order of AdmissionOrder.h: the
// request of the peer holding the fewest slots first, then peers and
// addresses with a clean record before those ended for lack of progress
// lately (NoProgressRecord.h). At most four times the limit wait; beyond
// that one is turned away, never a clean peer while a stained one waits. A
// watchdog in the accepting loop ends associations that receive nothing
// complete within the stall bound and, while requests wait, aborts as many
// associations without progress as requests wait (see SlotReclaim.h). What
// peers can repeat at will is logged once per episode (ReceiverEvents.h).
class AssociationListener
{
public:
    AssociationListener(const ReceiverSettings &settings, const DcmSharedSCPConfig &config);
    ~AssociationListener();

    // Opens the port; false with `error` when it cannot.
    bool open(QString &error);
    // Serves until `stop`; then ends every connection and waits for them.
    void run(const std::atomic<bool> &stop);

private:
    enum class Admission { Admitted, TimedOut, NoRoom, Stopped };

    void acceptNew(qint64 now, std::vector<PendingConnections::Closed> &closed);
    void promote(const PendingConnections::Peer &peer);
    void serve(std::shared_ptr<ConnectionState> connection);
    T_ASC_Association *receiveRequest(ConnectionState &connection, QString &why);
    Admission admit(ConnectionState &connection);
    void release(ConnectionState &connection);
    void refuse(T_ASC_Association *association, ConnectionState &connection, Admission why);
    void watchdog(qint64 now);
    void freeSlotsWithoutProgress(qint64 now);   // m_mutex held
    void endAll();

    struct Waiter
    {
        QString peer;          // ConnectionState::peerKey
        QString address;
        bool noRoom = false;   // turned away to make room for a request before it in order
    };
    // The waiting requests in the order they take slots, and the one to give
    // up when too many wait (m_mutex held).
    std::vector<Waiter *> admissionOrder(qint64 nowMs);
    Waiter *requestToGiveUp(qint64 nowMs);
    std::vector<Waiter *> waitingRequests(std::vector<WaitingRequest> &described, qint64 nowMs);
    // An association was ended for lack of progress (m_mutex held).
    void recordNoProgress(const ConnectionState &connection, qint64 nowMs);

    const ReceiverSettings &m_settings;
    DcmSharedSCPConfig m_config;
    int m_listenSocket = -1;
    T_ASC_Network *m_network = nullptr;
    const std::atomic<bool> *m_stop = nullptr;
    PendingConnections m_pending;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::condition_variable m_slotFree;
    std::list<std::shared_ptr<ConnectionState>> m_connections;   // with a thread of their own
    int m_associations = 0;                 // connections holding a slot
    std::map<QString, int> m_slotsHeld;     // by peer
    std::list<Waiter> m_waiting;            // requests waiting for a slot, oldest first
    NoProgressRecord m_noProgress;
};
