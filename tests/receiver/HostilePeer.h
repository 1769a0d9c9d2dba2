#pragma once

// A peer that takes what the receiver offers and gives nothing useful back,
// on its own thread, coming back at once whenever the receiver ends it: a
// bare connection that never asks for an association, or an association
// that holds a slot without storing anything.

#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

enum class Hostility {
    Silent,        // connects and never sends an association request
    Idle,          // associates and sends nothing
    HalfPdu,       // associates and sends 100 bytes of a 1000-byte PDU
    Trickle,       // a C-STORE command, then a 2-byte PDV every interval
    SlowBytes,     // a C-STORE command, then a PDU one byte every interval
    Echo,          // a C-ECHO every interval
};

class HostilePeer
{
public:
    // `intervalMs` paces Trickle, SlowBytes and Echo.
    HostilePeer(quint16 port, Hostility kind, int intervalMs = 1000, const QString &callingAe = QStringLiteral("RAWSCU"));
    ~HostilePeer();   // stops and joins
    HostilePeer(const HostilePeer &) = delete;
    HostilePeer &operator=(const HostilePeer &) = delete;

    // Asks the peer to stop (it stops within a tenth of a second); stop()
    // also waits for it.
    void requestStop() { m_stop = true; }
    void stop();
    int connected() const { return m_connected; }
    int accepted() const { return m_accepted; }   // associations accepted
    int echoed() const { return m_echoed; }       // C-ECHO answered

    struct End
    {
        quint16 localPort;
        bool aborted;   // an A-ABORT came before the close
    };
    // Connections (or associations) the receiver ended.
    std::vector<End> ended() const;

private:
    void loop(quint16 port);
    void hold(class RawAssociation &peer);

    const Hostility m_kind;
    const int m_intervalMs;
    const QString m_callingAe;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connected{0};
    std::atomic<int> m_accepted{0};
    std::atomic<int> m_echoed{0};
    mutable std::mutex m_mutex;
    std::vector<End> m_ended;
    std::thread m_thread;
};
