#pragma once

#include "ConnectionState.h"
#include "StorageReceiver.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/scpthrd.h>

#include <QString>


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
    QString peer() const;     // "AE at host", as the log's summaries name it
    void reportEnd(const QString &cause);
    OFCondition endAfterItsResponse();

    const ReceiverSettings &m_settings;
    ConnectionState &m_connection;
    T_ASC_Association *m_association = nullptr;
};
