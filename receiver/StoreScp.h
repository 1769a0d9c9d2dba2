#pragma once

#include "StorageReceiver.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/scpthrd.h>

#include <QString>

#include <atomic>
#include <chrono>

// What the listener and the association's own thread share about one
// connection: the peer for log lines, and the time of the last complete
// message, which the listener's watchdog compares with the stall bound.
struct ConnectionState
{
    int socket = -1;
    QString peer;                              // "host:port"
    std::atomic<qint64> lastCompleteMs{0};     // steady clock
    std::atomic<bool> endedByWatchdog{false};

    static qint64 nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void touch() { lastCompleteMs = nowMs(); }
};

// One association of haldune, run on the thread of its connection.
class StoreScp : public DcmThreadSCP
{
public:
    StoreScp(const ReceiverSettings &settings, ConnectionState &connection);

    // Runs the association received on this connection until it ends.
    OFCondition runAssociation(T_ASC_Association *association);

protected:
    OFCondition handleIncomingCommand(T_DIMSE_Message *incomingMsg, const DcmPresentationContextInfo &presInfo) override;
    OFBool checkCalledAETitleAccepted(const OFString &calledAE) override;
    void notifyDIMSEError(const OFCondition &cond) override;
    void notifyAbortRequest() override;

private:
    struct Verdict
    {
        Uint16 status;
        QString comment;   // sent as Error Comment, at most 64 characters
    };
    OFCondition handleStore(T_DIMSE_C_StoreRQ &request, const DcmPresentationContextInfo &presInfo);
    Verdict judgeAndKeep(const T_DIMSE_C_StoreRQ &request, const DcmPresentationContextInfo &presInfo,
                         class PartFile &part);
    bool writeMetaHeader(class PartFile &part, const T_DIMSE_C_StoreRQ &request,
                         const DcmPresentationContextInfo &presInfo);
    bool storedCopyExists(const QString &studyUid, const QString &fileName) const;
    QString sender() const;   // "AE at host:port" for log lines

    const ReceiverSettings &m_settings;
    ConnectionState &m_connection;
    T_ASC_Association *m_association = nullptr;
};
