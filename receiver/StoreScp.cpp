/*
 * Serves one DICOM association as a storage provider. Each C-STORE data set is received into a
 * part file, judged, published into the inbound folder and answered; other commands go to the
 * DICOM library's thread SCP. runAssociation must be called first, because it records the
 * association that handleStore reads data sets from. Progress and phase are shared with the
 * listener's watchdog through ConnectionState: touch marks activity, paired begin/end calls
 * bracket the receiving and the answering of each object, and endAfterResponse lets the watchdog
 * end the association between messages. storedCopyExists looks into the image store each time
 * duplicates are checked.
 */
#include "StoreScp.h"

#include "AppError.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "LogText.h"
#include "FolderFlush.h"
#include "ImageStoreSetting.h"
#include "PartFile.h"
#include "PixelDataCheck.h"
#include "ReceiverEvents.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/dcmnet/diutil.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace {

const QString kSource = QStringLiteral("haldune StoreScp");

// A second copy of an instance that is already here: the sender learns that
// this copy was not taken while the instance is stored.
constexpr Uint16 kStatusDuplicateKept = STATUS_STORE_Warning_ElementsDiscarded;

// Peer-supplied text for log lines: trimmed, with control characters escaped so that a value
// cannot break or forge a log line.
QString text(const char *value)
{
    return EscapeControlCharacters(QString::fromLatin1(value).trimmed());
}

// Whole megabytes, rounded down: 2147483648 bytes gives "2048", and 1.5 MB gives "1".
QString megabytes(qint64 bytes)
{
    return QString::number(bytes / (1024 * 1024));
}

} // namespace

StoreScp::StoreScp(const ReceiverSettings &settings, ConnectionState &connection)
    : m_settings(settings), m_connection(connection)
{
}

// The association is kept so that handleStore can read data sets from it. touch marks the
// connection as active before negotiation begins.
OFCondition StoreScp::runAssociation(T_ASC_Association *association)
{
    m_association = association;
    m_connection.touch();
    return run(association);
}

QString StoreScp::sender() const
{
    return QStringLiteral("\"%1\" at %2").arg(text(getPeerAETitle().c_str()), m_connection.peer);
}

// An empty configured title accepts any called title. Otherwise the comparison uses the trimmed,
// escaped title, the same form written to the log. A refusal is reported with a key made from the
// called title and the peer, so that repeats can be summed up in one line. The summary embeds at
// most 64 characters of the title, passed as a literal rather than as a placeholder.
OFBool StoreScp::checkCalledAETitleAccepted(const OFString &calledAE)
{
    if (m_settings.aeTitle.isEmpty())
        return OFTrue;
    const QString called = EscapeControlCharacters(QString::fromLatin1(calledAE.c_str()).trimmed());
    if (called == m_settings.aeTitle)
        return OFTrue;
    ReceiverEvents().report({ErrorNumber::DicomNetwork, kSource, QStringLiteral("called ") + called, peer(),
                             QStringLiteral("Refused an association from %1: it called \"%2\", this receiver is \"%3\" "
                                            "(called AE title not recognized)")
                                 .arg(sender(), called, m_settings.aeTitle),
                             QStringLiteral("Refused %1 associations from %2 in the last %3 s: they called \"")
                                 + RepeatedEventLog::Literal(called.left(64))
                                 + QStringLiteral("\" (called AE title not recognized)")});
    return OFFalse;
}

// The repeat key uses the connection's host, while sender() names m_connection.peer.
QString StoreScp::peer() const
{
    return ConnectionState::PeerKey(text(getPeerAETitle().c_str()), m_connection.host);
}

// The cause becomes part of the repeat key, so different causes from one peer are counted apart.
void StoreScp::reportEnd(const QString &cause)
{
    ReceiverEvents().report({ErrorNumber::DicomNetwork, kSource, QStringLiteral("ended: ") + cause, peer(),
                             QStringLiteral("Ended the association of %1: %2").arg(sender(), cause),
                             QStringLiteral("Ended %1 associations of %2 in the last %3 s: ")
                                 + RepeatedEventLog::Literal(cause)});
}

void StoreScp::notifyAbortRequest()
{
    if (m_connection.endedByWatchdog)
        return;   // the listener logged why it freed the slot
    ReceiverEvents().report({ErrorNumber::DicomNetwork, kSource, QStringLiteral("aborted by the sender"), peer(),
                             QStringLiteral("The association of %1 was aborted by the sender").arg(sender()),
                             QStringLiteral("%1 associations of %2 were aborted by their senders in the last %3 s")});
}

// DIMSE_NODATAAVAILABLE means MessageSeconds passed without data. endedWithoutProgress records
// this in the shared connection state.
void StoreScp::notifyDIMSEError(const OFCondition &cond)
{
    if (m_connection.endedByWatchdog)
        return;   // the listener logged why it freed the slot
    if (cond == DIMSE_NODATAAVAILABLE) {
        m_connection.endedWithoutProgress = true;
        reportEnd(QStringLiteral("no data received for %1 s").arg(m_settings.messageSeconds));
    } else {
        reportEnd(EscapeControlCharacters(QString::fromLatin1(cond.text())));
    }
}

// endedByWatchdog is set before abortNow, so that the abort and error notifications this triggers
// stay silent. DIMSE_ILLEGALASSOCIATION ends the service loop.
OFCondition StoreScp::endAfterItsResponse()
{
    // The listener logged why; the sender hears an A-ABORT and resends
    // what it was not answered.
    m_connection.claimAfterResponse();
    m_connection.endedByWatchdog = true;
    m_connection.abortNow();
    return DIMSE_ILLEGALASSOCIATION;
}

OFCondition StoreScp::handleIncomingCommand(T_DIMSE_Message *incomingMsg, const DcmPresentationContextInfo &presInfo)
{
    // Marked by the watchdog between two messages: it ends before the next
    // one is taken.
    if (m_connection.endAfterResponse)
        return endAfterItsResponse();
    // Only C-STORE opens a data phase. C-ECHO and other commands are touched and handed to the
    // base class.
    if (incomingMsg->CommandField == DIMSE_C_STORE_RQ)
        m_connection.beginStoreData();
    m_connection.touch();
    if (incomingMsg->CommandField == DIMSE_C_STORE_RQ)
        return handleStore(incomingMsg->msg.CStoreRQ, presInfo);
    return DcmThreadSCP::handleIncomingCommand(incomingMsg, presInfo);
}

// The group length is inserted as 0 and then recomputed. The header is written in the default
// meta-header transfer syntax. It records the transfer syntax accepted for the presentation
// context, which is how the data set that follows is encoded.
bool StoreScp::writeMetaHeader(PartFile &part, const T_DIMSE_C_StoreRQ &request,
                               const DcmPresentationContextInfo &presInfo)
{
    DcmMetaInfo meta;
    const Uint8 version[2] = {0, 1};
    OFCondition cond = meta.putAndInsertUint32(DCM_FileMetaInformationGroupLength, 0);
    if (cond.good())
        cond = meta.putAndInsertUint8Array(DCM_FileMetaInformationVersion, version, 2);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_MediaStorageSOPClassUID, request.AffectedSOPClassUID);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_MediaStorageSOPInstanceUID, request.AffectedSOPInstanceUID);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_TransferSyntaxUID, presInfo.acceptedTransferSyntax.c_str());
    if (cond.good())
        cond = meta.putAndInsertString(DCM_ImplementationClassUID, OFFIS_IMPLEMENTATION_CLASS_UID);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_ImplementationVersionName, OFFIS_DTK_IMPLEMENTATION_VERSION_NAME2);
    if (cond.good())
        cond = meta.putAndInsertString(DCM_SourceApplicationEntityTitle, getPeerAETitle().c_str());
    if (cond.good())
        cond = meta.computeGroupLengthAndPadding(EGL_withGL, EPD_noChange, META_HEADER_DEFAULT_TRANSFERSYNTAX,
                                                 EET_UndefinedLength);
    if (cond.good()) {
        meta.transferInit();
        cond = meta.write(part.stream(), META_HEADER_DEFAULT_TRANSFERSYNTAX, EET_ExplicitLength, nullptr);
        meta.transferEnd();
    }
    return cond.good();
}

OFCondition StoreScp::handleStore(T_DIMSE_C_StoreRQ &request, const DcmPresentationContextInfo &presInfo)
{
    // A C-STORE without a data set is rejected as a bad message, which ends the association.
    if (request.DataSetType == DIMSE_DATASET_NULL) {
        LogError(ErrorNumber::DicomNetwork,
                 QStringLiteral("A C-STORE request from %1 announced no data set").arg(sender()), kSource);
        return DIMSE_BADMESSAGE;
    }

    // The part file refuses bytes beyond maxObjectBytes. handleStore ignores writeMetaHeader's
    // result; judgeAndKeep reads any failure from the part's error.
    PartFile part(m_settings.inboundFolder, m_settings.maxObjectBytes);
    writeMetaHeader(part, request, presInfo);   // a failure shows in the part's state

    T_ASC_PresentationContextID dataSetContext = presInfo.presentationContextID;
    // Streams the data set straight into the part file without parsing it. dataSetContext comes
    // back set to the context the data actually arrived on.
    const OFCondition cond = DIMSE_receiveDataSetInFile(m_association, getConfig().getDIMSEBlockingMode(),
                                                        int(getConfig().getDIMSETimeout()), &dataSetContext,
                                                        &part.stream(), nullptr, nullptr);
    // A data set that could not be written was read to its end and dropped:
    // the association goes on and the sender hears why.
    const bool dropped = cond.bad() && cond.code() == DIMSEC_OUTOFRESOURCES && (part.tooLarge() || !part.error().isEmpty());
    if (cond.bad() && !dropped)
        return cond;   // the association ends, its object unfinished; notifyDIMSEError names the cause
    // touch and endStoreData mark the end of the peer's sending, before the slower judging starts.
    m_connection.touch();
    m_connection.endStoreData();
    // Judging and flushing is our time, not the peer's: the association is
    // not idle meanwhile, however slow the disk. An association the watchdog
    // is ending keeps nothing more: its sender would not hear of it.
    struct Answering
    {
        ConnectionState &c;
        const bool began;
        explicit Answering(ConnectionState &connection) : c(connection), began(c.beginAnswering()) {}
        ~Answering()
        {
            if (!began)
                return;
            c.touch();
            c.endAnswering();
        }
    } answering(m_connection);
    if (!answering.began)
        return DIMSE_ILLEGALASSOCIATION;   // the watchdog logs why

    Verdict verdict{STATUS_Success, QString()};
    if (dataSetContext != presInfo.presentationContextID)
        verdict = {STATUS_STORE_Error_CannotUnderstand, QStringLiteral("Data set on another presentation context")};
    else
        verdict = judgeAndKeep(request, presInfo, part);

    // After judgeAndKeep returns, whatever the part still holds is removed before the response
    // goes out.
    part.discard();   // what was not kept is gone before the sender hears of it

    DcmDataset detail;
    DcmDataset *detailPtr = nullptr;
    // Error Comment is a 64-character element, so the comment is cut to fit. If inserting it
    // fails, the response goes out without a detail set.
    if (!verdict.comment.isEmpty() && detail.putAndInsertString(DCM_ErrorComment, verdict.comment.left(64).toLatin1().constData()).good())
        detailPtr = &detail;
    const OFCondition sent = sendSTOREResponse(presInfo.presentationContextID, request.MessageID,
                                               request.AffectedSOPClassUID, request.AffectedSOPInstanceUID,
                                               verdict.status, detailPtr);
    // Only an object received whole, kept and acknowledged earns its peer a
    // clean record.
    if (sent.good() && verdict.status == STATUS_Success)
        m_connection.storedWhole();
    // Marked by the watchdog: it ends right after this response.
    if (sent.good() && m_connection.endAfterResponse)
        return endAfterItsResponse();
    return sent;
}

// Checks run cheapest first: size, write errors, structure, class and instance match, UID
// validity, pixel data, duplicates. Each refusal is logged with the announced UID cut to 80
// characters. Out-of-resources refusals are logged as file I/O errors, all others as DICOM errors.
StoreScp::Verdict StoreScp::judgeAndKeep(const T_DIMSE_C_StoreRQ &request, const DcmPresentationContextInfo &presInfo,
                                         PartFile &part)
{
    const QString announced = text(request.AffectedSOPInstanceUID);
    auto refuse = [&](Uint16 status, const QString &why, const QString &comment) {
        LogError(status == STATUS_STORE_Refused_OutOfResources ? ErrorNumber::FileIo : ErrorNumber::Dicom,
                 QStringLiteral("Refused SOP Instance \"%1\" from %2: %3").arg(announced.left(80), sender(), why), kSource);
        return Verdict{status, comment};
    };

    if (part.tooLarge())
        return refuse(STATUS_STORE_Refused_OutOfResources,
                      QStringLiteral("larger than %1 MB (MaxObjectMB)").arg(megabytes(m_settings.maxObjectBytes)),
                      QStringLiteral("Object larger than %1 MB").arg(megabytes(m_settings.maxObjectBytes)));
    // The message names the part's path, or the inbound folder when the part never got a path, and
    // says whether the disk was full.
    auto cannotWrite = [&] {
        const QString where = part.path().isEmpty() ? m_settings.inboundFolder : part.path();
        return refuse(STATUS_STORE_Refused_OutOfResources,
                      (part.diskFull() ? QStringLiteral("the disk is full (") : QStringLiteral("cannot write ("))
                          + where + QStringLiteral(": ") + part.error() + QLatin1Char(')'),
                      part.diskFull() ? QStringLiteral("Out of disk space") : QStringLiteral("Cannot write the object"));
    };
    if (!part.error().isEmpty())
        return cannotWrite();

    DicomStructureLimits limits;
    limits.maxDepth = m_settings.maxNestingDepth;
    limits.maxInflatedBytes = m_settings.maxInflatedBytes;
    // The part file is scanned once here. Buffered bytes are written during the scan, so the
    // part's error is checked again afterwards.
    const DicomStructure structure = part.scan(limits);
    if (!part.error().isEmpty())   // the last buffered bytes could not be written
        return cannotWrite();
    // Deep nesting and unparsable data are refused as not understood. Excess inflation and
    // unreadable parts are refused as a lack of resources, which the sender may retry.
    switch (structure.fault) {
    case DicomStructureFault::None:
        break;
    case DicomStructureFault::TooDeep:
        return refuse(STATUS_STORE_Error_CannotUnderstand, structure.faultText,
                      QStringLiteral("Sequences nested deeper than %1 levels").arg(limits.maxDepth));
    case DicomStructureFault::InflatesTooFar:
        return refuse(STATUS_STORE_Refused_OutOfResources, structure.faultText + QStringLiteral(" (MaxInflatedMB)"),
                      QStringLiteral("Inflates beyond %1 MB").arg(megabytes(limits.maxInflatedBytes)));
    case DicomStructureFault::Unreadable:
        return refuse(STATUS_STORE_Refused_OutOfResources, QStringLiteral("cannot read back ") + structure.faultText,
                      QStringLiteral("Cannot read the object back"));
    case DicomStructureFault::Malformed:
        return refuse(STATUS_STORE_Error_CannotUnderstand, EscapeControlCharacters(structure.faultText),
                      QStringLiteral("Data set cannot be parsed"));
    }

    const QString context = QString::fromLatin1(presInfo.abstractSyntax.c_str());
    const QString sopClass = EscapeControlCharacters(structure.sopClassUid);
    // Three values must agree: the data set's SOP class, the class named in the request, and the
    // abstract syntax of the presentation context.
    if (sopClass != context || text(request.AffectedSOPClassUID) != context)
        return refuse(STATUS_STORE_Error_DataSetDoesNotMatchSOPClass,
                      QStringLiteral("its SOP Class \"%1\" (request \"%2\") does not match the presentation context \"%3\"")
                          .arg(sopClass.left(80), text(request.AffectedSOPClassUID).left(80), context),
                      QStringLiteral("SOP Class does not match the presentation context"));
    const QString instance = EscapeControlCharacters(structure.sopInstanceUid);
    if (instance != announced)
        return refuse(STATUS_STORE_Error_CannotUnderstand,
                      QStringLiteral("the data set's SOP Instance UID is \"%1\"").arg(instance.left(80)),
                      QStringLiteral("SOP Instance UID differs from the request"));
    // The Study Instance UID is validated here because storedCopyExists uses it as a folder name
    // in the image store path.
    for (const auto &[uid, what] : {std::pair{instance, QStringLiteral("SOP Instance UID")},
                                    std::pair{EscapeControlCharacters(structure.studyUid), QStringLiteral("Study Instance UID")},
                                    std::pair{EscapeControlCharacters(structure.seriesUid), QStringLiteral("Series Instance UID")}}) {
        if (!IsValidDicomUid(uid))
            return refuse(STATUS_STORE_Error_CannotUnderstand, QStringLiteral("invalid %1 \"%2\"").arg(what, uid.left(80)),
                          QStringLiteral("Invalid ") + what);
    }

    // Pixel data that cannot be what the transfer syntax says would be kept
    // and never shown. Only the codestream's header is read, from the part file.
    const QString pixelFault = PixelDataMismatch(
        structure, [&part](qint64 offset, void *into, qint64 n) { return part.readAt(offset, into, n); });
    if (!pixelFault.isEmpty()) {
        const DcmXfer syntax(presInfo.acceptedTransferSyntax.c_str());
        return refuse(STATUS_STORE_Error_CannotUnderstand,
                      QStringLiteral("its pixel data do not match the transfer syntax %1 (%2): %3")
                          .arg(QString::fromLatin1(syntax.getXferID()), QString::fromLatin1(syntax.getXferName()),
                               pixelFault),
                      QStringLiteral("Pixel data do not match the transfer syntax"));
    }
    // Nor is an image of which a part never came: acknowledged, it would be
    // filed as if whole, with a preview of whatever lay beyond its bytes.
    const QString shortfall = PixelDataShortOfImage(structure);
    if (!shortfall.isEmpty())
        return refuse(STATUS_STORE_Error_CannotUnderstand, shortfall,
                      QStringLiteral("Pixel data do not hold the whole image"));

    // The name comes from the data set's own class and instance UID. Both have already matched the
    // request.
    const QString name = InboundFileName(sopClass, instance);
    auto duplicate = [&] {
        LogError(ErrorNumber::FileExists,
                 QStringLiteral("Duplicate SOP Instance UID %1 from %2: the copy received first is kept, this one is dropped")
                     .arg(instance, sender()),
                 kSource);
        return Verdict{kStatusDuplicateKept, QStringLiteral("Duplicate SOP Instance; the first copy is kept")};
    };
    // An existing copy in the image store is checked before the part is finished, so a duplicate
    // costs no fsync or rename.
    if (storedCopyExists(structure.studyUid, name))
        return duplicate();
    if (!part.finish())
        return cannotWrite();
    const QString target = QDir(m_settings.inboundFolder).filePath(name);
    // Publishing never replaces an existing name. EEXIST means a copy already lies in the inbound
    // folder, and it is treated as a duplicate.
    if (!part.publish(target)) {
        if (errno == EEXIST)
            return duplicate();
        return refuse(STATUS_STORE_Refused_OutOfResources,
                      QStringLiteral("cannot move it to %1: %2").arg(target, QString::fromLocal8Bit(std::strerror(errno))),
                      QStringLiteral("Cannot write the object"));
    }
    // Success is answered only with the name on disk; files completing at
    // the same moment share the flush.
    if (!FolderFlush::For(m_settings.inboundFolder).flush()) {
        const QString why = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(target);
        return refuse(STATUS_STORE_Refused_OutOfResources, QStringLiteral("cannot flush %1: %2").arg(m_settings.inboundFolder, why),
                      QStringLiteral("Cannot write the object"));
    }
    // The registrar may have filed an earlier copy between the look into the
    // store and the rename; it takes a file only at its second sighting, so
    // this one is still ours to take back.
    if (storedCopyExists(structure.studyUid, name)) {
        QFile::remove(target);
        FolderFlush::For(m_settings.inboundFolder).flush();
        return duplicate();
    }
    return Verdict{STATUS_Success, QString()};
}

bool StoreScp::storedCopyExists(const QString &studyUid, const QString &fileName) const
{
    // Read from the ini file on each call. An empty setting means there is no store, and no store
    // copy exists.
    const QString store = ImageStoreSetting(m_settings.iniFile);
    if (store.isEmpty())
        return false;
    struct stat info {};
    const QString path = QDir(store).filePath(QStringLiteral("images/") + studyUid + QLatin1Char('/') + fileName);
    return ::stat(QFile::encodeName(path).constData(), &info) == 0;
}
