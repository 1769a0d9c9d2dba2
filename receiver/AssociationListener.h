#pragma once

#include "AdmissionOrder.h"
#include "LastHeldSlots.h"
#include "NoProgressRecord.h"
#include "PendingConnections.h"
#include "SlotReclaim.h"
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

// Accepts TCP connections itself. A connection that has not sent its whole
// A-ASSOCIATE-RQ yet waits in the accepting loop, cheaply and apart from the
// associations (see PendingConnections.h); once the request is there the
// connection gets its own thread, which lets the toolkit read the request
// (without waiting) and runs the association. Slots are shared between
// addresses, and requests beyond the association limit wait for a slot in
// the order of AdmissionOrder.h: requests from an address below its share
// first, a clean record before an unknown one, the address gone longest
// without a slot first, stained requests last (NoProgressRecord.h). At most
// four times the limit wait; beyond that one from the address most over its
// share is turned away, its answer a second later. Only the request whose
// turn it is is woken. A watchdog in the accepting loop samples each
// holder's progress and, while requests wait, ends the holders that
// ChooseSlotEnds (SlotReclaim.h) names: at once, or after the response to
// the object in progress. What peers can repeat at will is logged once per
// episode (ReceiverEvents.h). The toolkit reads every association through
// QuickAckConnection (QuickAckTransport.h), so senders with Nagle's
// algorithm on wait for no delayed acknowledgement.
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
    // While requests wait: ends the holders ChooseSlotEnds names (m_mutex held).
    void reclaimSlots(qint64 now);
    void endAtOnce(ConnectionState &connection, const SlotEnd &end, int waiting, qint64 now);
    void endAfterResponse(ConnectionState &connection, const SlotEnd &end, SlotHolder &progress, qint64 now);
    SlotReclaimRules rules() const;
    void endAll();

    struct Waiter
    {
        QString peer;          // ConnectionState::peerKey
        QString address;
        bool noRoom = false;   // turned away to make room for a request before it in order
        std::condition_variable wake;   // its turn came, or it is turned away
    };
    // The waiting requests in the order they take slots, and the one to give
    // up when too many wait (m_mutex held).
    std::vector<Waiter *> admissionOrder(qint64 nowMs);
    Waiter *requestToGiveUp(qint64 nowMs);
    // Wakes the request whose turn it is, while a slot is free (m_mutex held).
    void wakeNext(qint64 nowMs);
    std::vector<Waiter *> waitingRequests(std::vector<WaitingRequest> &described, qint64 nowMs);
    // An association fell silent for MessageSeconds (m_mutex held).
    void recordSilence(const ConnectionState &connection, qint64 nowMs);
    // Its C-STOREs at the rate, told to the record (m_mutex held).
    void recordStoresAtRate(ConnectionState &connection);
    // One marked to end after its response: ends it when that is due.
    void endMarkedAfterResponse(ConnectionState &connection, const SlotHolder &progress, qint64 nowMs);
    SlotShares slotShares(const std::vector<WaitingRequest> &described, qint64 nowMs);

    const ReceiverSettings &m_settings;
    DcmSharedSCPConfig m_config;
    int m_listenSocket = -1;
    T_ASC_Network *m_network = nullptr;
    const std::atomic<bool> *m_stop = nullptr;
    PendingConnections m_pending;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::condition_variable m_stopping;   // the receiver stops
    std::list<std::shared_ptr<ConnectionState>> m_connections;   // with a thread of their own
    int m_associations = 0;                 // connections holding a slot
    qint64 m_lastFreedAtOnceMs = -(qint64(1) << 40);   // the last slot freed by the stall or the rate rule
    std::list<Waiter> m_waiting;            // requests waiting for a slot, oldest first
    NoProgressRecord m_noProgress;
    LastHeldSlots m_lastHeld;
};
