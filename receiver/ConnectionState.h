#pragma once

#include "SlotReclaim.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>

// What the listener and the association's own thread share about one
// connection: the peer for log lines, the time of the last complete message
// and how many bytes the peer had sent by then, which the listener's
// watchdog compares with what arrives since.
struct ConnectionState
{
    int socket = -1;
    QString host;
    QString peer;                              // "host:port"
    std::atomic<qint64> lastCompleteMs{0};     // steady clock
    std::atomic<qint64> lastStoreMs{0};        // the last object kept, or the admission
    std::atomic<quint64> bytesAtComplete{0};   // bytes received from the peer at that moment
    std::atomic<bool> endedByWatchdog{false};
    std::atomic<bool> answering{false};        // judging, flushing or answering a message

    // Kept by the listener under its own lock.
    bool admitted = false;            // holds one of the association slots
    QString callingAe;                // once the association request was read
    QString peerKey;                  // "\"AE\" at host": one peer, whatever its connections
    ProgressSampler progress;

    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    // A complete message (or the association) has arrived.
    void touch()
    {
        bytesAtComplete = BytesReceived(socket);
        lastCompleteMs = nowMs();
    }
    // The message that just completed kept an object (or the association
    // was admitted): progress while others wait.
    void markStored() { lastStoreMs = lastCompleteMs.load(); }

    // A peer as the log's summaries name it: the calling AE title at a host.
    static QString PeerKey(const QString &callingAe, const QString &host)
    {
        return QStringLiteral("\"%1\" at %2").arg(callingAe, host);
    }

    // Why the watchdog ended the association (empty: it did not); set once.
    void setEndReason(const QString &reason)
    {
        std::lock_guard lock(m_reasonMutex);
        m_endReason = reason;
    }
    QString endReason() const
    {
        std::lock_guard lock(m_reasonMutex);
        return m_endReason;
    }

    // The bytes the peer has sent on `socket` so far, as the kernel counts
    // them (read by us or still buffered); 0 when it cannot tell.
    static quint64 BytesReceived(int socket);

private:
    mutable std::mutex m_reasonMutex;
    QString m_endReason;
};
