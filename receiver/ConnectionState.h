#pragma once

#include "SlotReclaim.h"

#include <QString>

#include <atomic>
#include <chrono>
#include <mutex>

// What the listener and the association's own thread share about one
// connection: the peer for log lines, the time of the last complete message
// and how many bytes the peer had sent by then, and how much of it was
// C-STORE data, which the listener's watchdog compares with what arrives
// since.
struct ConnectionState
{
    int socket = -1;
    QString host;
    QString peer;                              // "host:port"
    std::atomic<qint64> lastCompleteMs{0};     // steady clock
    std::atomic<quint64> bytesAtComplete{0};   // bytes received from the peer at that moment
    std::atomic<bool> endedByWatchdog{false};        // the listener ended it and logged why
    std::atomic<bool> endedWithoutProgress{false};   // nothing arrived for MessageSeconds
    // Ended right after the response to its object in progress (stained,
    // over its address's share, or its turn is over: see ChooseSlotEnds).
    std::atomic<bool> endAfterResponse{false};
    int minBytesPerSecond = 0;                 // a C-STORE arriving at least this fast is at the rate

    // Kept by the listener under its own lock.
    bool admitted = false;            // holds one of the association slots
    QString callingAe;                // once the association request was read
    QString peerKey;                  // "\"AE\" at host": one peer, whatever its connections
    ProgressSampler progress;
    qint64 admittedMs = 0;            // when it took its slot
    qint64 markedMs = 0;              // when it was marked to end after its response
    qint64 cleanToldMs = 0;           // the last C-STORE at the rate told to the record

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

    // The association was admitted: its progress is counted from here.
    void admit();
    // A C-STORE command has arrived: its message counts as C-STORE data
    // from the end of the message before it (call before touch()).
    void beginStoreData();
    // Its data set has arrived whole (call after touch()): C-STORE data for
    // the rate.
    void endStoreData();
    // ... and was kept and answered with success: only then does it count
    // as stored at the rate, when it arrived at it.
    void storedWhole();
    // The counters the watchdog samples.
    ProgressCounters counters() const;

    // The handling of a message that has arrived begins: false when the
    // watchdog has already chosen to end the association, in which case the
    // message must not be kept (its sender will not hear of it).
    bool beginAnswering();
    void endAnswering();
    // The watchdog ends the association unless one of its messages is being
    // handled; true when it may.
    bool claimForEnd();
    // The association's own thread ends it, its response sent.
    void claimAfterResponse();
    // When its last object stored whole that arrived at `minBytesPerSecond`
    // (counted from the end of the message before it) completed; 0: none yet.
    qint64 lastStoreAtRateMs() const;
    // Sends an A-ABORT (from the service provider) and shuts the
    // connection, so that the association's thread finds it gone.
    void abortNow() const;

    // A peer as the log's summaries name it: the calling AE title at a host.
    static QString PeerKey(const QString &callingAe, const QString &host)
    {
        return QStringLiteral("\"%1\" at %2").arg(callingAe, host);
    }

    // The bytes the peer has sent on `socket` so far, as the kernel counts
    // them (read by us or still buffered); 0 when it cannot tell.
    static quint64 BytesReceived(int socket);

private:
    mutable std::mutex m_mutex;
    bool m_answering = false;
    bool m_claimed = false;           // the watchdog is ending the association
    qint64 m_lastStoreMs = 0;         // the last complete C-STORE, or the admission
    quint64 m_storeBytesDone = 0;     // C-STORE data of complete messages
    quint64 m_storeFrom = 0;          // where the C-STORE message in progress began
    qint64 m_storeFromMs = 0;         // ... and when (the end of the message before it)
    qint64 m_storeAtRateMs = 0;
    qint64 m_arrivedAtRateMs = 0;     // the last data set arrived at the rate, until it is answered
    bool m_inStore = false;
};
