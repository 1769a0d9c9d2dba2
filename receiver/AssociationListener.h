#pragma once

#include "StorageReceiver.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/scpcfg.h>

#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

struct ConnectionState;

// Accepts TCP connections itself and gives each its own thread at once, so a
// peer that connects and stays silent holds only its own thread. A
// connection's thread waits, up to the association-request bound, until the
// whole A-ASSOCIATE-RQ has arrived, and only then lets the toolkit read it
// (which it does without waiting); then it runs the association. Requests
// beyond the association limit wait for a slot in the order they came. A
// watchdog in the accepting loop ends associations that receive nothing
// complete within the stall bound and, while requests wait, aborts as many
// associations without progress as requests wait (see SlotReclaim.h).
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
    void serve(std::shared_ptr<ConnectionState> connection);
    bool waitForRequest(ConnectionState &connection, QString &why);
    T_ASC_Association *receiveRequest(ConnectionState &connection, QString &why);
    void watchdog();
    void freeSlotsWithoutProgress(qint64 now);   // m_mutex held
    bool admit(ConnectionState &connection);
    void endAll();

    const ReceiverSettings &m_settings;
    DcmSharedSCPConfig m_config;
    int m_listenSocket = -1;
    T_ASC_Network *m_network = nullptr;
    const std::atomic<bool> *m_stop = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::condition_variable m_slotFree;
    std::list<std::shared_ptr<ConnectionState>> m_connections;
    int m_associations = 0;   // connections holding a slot
    std::deque<quint64> m_waiting;   // tickets of requests waiting for a slot, oldest first
    quint64 m_nextTicket = 0;
};
