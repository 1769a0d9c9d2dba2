/*
 * Reads the receiver's settings from qarvel.ini, turns them into the DICOM service configuration,
 * and runs the listener until asked to stop. LoadReceiverSettings comes first; the
 * ReceiverSettings it returns feed both scpConfig, which sets the AE title, timeouts and
 * presentation contexts, and the AssociationListener that RunStorageReceiver opens. Stale part
 * files are cleared only after the port is held, and InboundFileName gives the name each kept
 * object takes in the inbound folder.
 */
#include "StorageReceiver.h"

#include "AppError.h"
#include "AssociationListener.h"
#include "DicomData.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "InboundFolder.h"
#include "IniFile.h"
#include "ListenFailureNotice.h"
#include "PartFile.h"
#include "ProgramFolder.h"
#include "SopClassKind.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>

namespace {

const QString kSource = QStringLiteral("haldune StorageReceiver");

// Transfer syntaxes we take: those whose pixels the DICOM layer decodes, so
// that nothing is taken in that could never be shown. Compressed data is
// stored as it came.
const OFList<OFString> &acceptedTransferSyntaxes()
{
    // Built once, on the first call, as a function-local static, which C++ initializes under a
    // lock; every storage presentation context shares this one list.
    static const OFList<OFString> list = [] {
        OFList<OFString> l;
        for (const QString &uid : dicom::DecodableTransferSyntaxes())
            l.push_back(OFString(uid.toLatin1().constData()));
        return l;
    }();
    return list;
}

// A positive whole number from [DICOM] `key`, or `fallback` when absent.
qint64 readBound(const QString &file, const QString &key, qint64 fallback)
{
    const QString text = ReadIniString(QStringLiteral("DICOM"), key, QString(), file).trimmed();
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    // The accepted range is 1 to 1000000 in the key's own unit. The fallback is returned without
    // this check.
    if (!ok || value < 1 || value > 1000000)
        throw AppError(ErrorNumber::BadValue, QStringLiteral("%1 \"%2\" is not a positive whole number").arg(key, text));
    return value;
}

DcmSCPConfig scpConfig(const ReceiverSettings &settings)
{
    DcmSCPConfig config;
    // Without LocalAET the service answers with whatever AE title the caller called, so any called
    // title is accepted.
    if (!settings.aeTitle.isEmpty())
        config.setAETitle(settings.aeTitle.toLatin1().constData());
    else
        config.setRespondWithCalledAETitle(OFTrue);
    config.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
    config.setDIMSETimeout(Uint32(settings.messageSeconds));
    config.setACSETimeout(Uint32(settings.associationRequestSeconds));
    config.setHostLookupEnabled(OFFalse);
    config.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);

    // Verification (C-ECHO) carries no data set, so the two uncompressed little-endian syntaxes
    // are enough for it. Every storage SOP class the DICOM library lists is offered the decodable
    // list.
    OFList<OFString> verification;
    verification.push_back(UID_LittleEndianImplicitTransferSyntax);
    verification.push_back(UID_LittleEndianExplicitTransferSyntax);
    config.addPresentationContext(UID_VerificationSOPClass, verification);
    for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i)
        config.addPresentationContext(dcmAllStorageSOPClassUIDs[i], acceptedTransferSyntaxes());
    return config;
}

} // namespace

QString InboundFileName(const QString &sopClassUid, const QString &sopInstanceUid)
{
    // A valid UID U of a presentation state class gives "U.pr", and of any other class "U.dcm". An
    // invalid UID gives an empty name.
    if (!IsValidDicomUid(sopInstanceUid))
        return QString();
    const bool presentationState = KindOfSopClass(sopClassUid) == SopClassKind::PresentationState;
    return sopInstanceUid + (presentationState ? QStringLiteral(".pr") : QStringLiteral(".dcm"));
}

ReceiverSettings LoadReceiverSettings()
{
    const QString file = ProgramFolder() + QStringLiteral("qarvel.ini");
    ReceiverSettings settings;
    settings.iniFile = file;
    settings.aeTitle = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QString(), file).trimmed();
    // The default text "0705" parses in base 10 to 705. That is below 1024, so the
    // administrator-rights hint in RunStorageReceiver applies to it.
    const QString portText = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QStringLiteral("0705"), file);
    bool ok = false;
    const int port = portText.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        throw AppError(ErrorNumber::BadValue, QStringLiteral("LocalPort \"%1\" is not a port number").arg(portText));
    settings.port = static_cast<quint16>(port);
    settings.inboundFolder = InboundFolderSetting();

    constexpr qint64 MB = 1024 * 1024;
    // Each fallback is the struct's default in the key's unit. Megabyte bounds are multiplied back
    // to bytes, so MaxInflatedMB 512 becomes 536870912 bytes.
    settings.maxObjectBytes = readBound(file, QStringLiteral("MaxObjectMB"), settings.maxObjectBytes / MB) * MB;
    settings.maxInflatedBytes = readBound(file, QStringLiteral("MaxInflatedMB"), settings.maxInflatedBytes / MB) * MB;
    settings.maxAssociations = int(readBound(file, QStringLiteral("MaxAssociations"), settings.maxAssociations));
    settings.associationRequestSeconds =
        int(readBound(file, QStringLiteral("AssociationRequestSeconds"), settings.associationRequestSeconds));
    settings.messageSeconds = int(readBound(file, QStringLiteral("MessageSeconds"), settings.messageSeconds));
    settings.stallSeconds = int(readBound(file, QStringLiteral("StallSeconds"), settings.stallSeconds));
    settings.idleSeconds = int(readBound(file, QStringLiteral("IdleSeconds"), settings.idleSeconds));
    settings.minBytesPerSecond = int(readBound(file, QStringLiteral("MinBytesPerSecond"), settings.minBytesPerSecond));
    settings.turnSeconds = int(readBound(file, QStringLiteral("TurnSeconds"), settings.turnSeconds));
    return settings;
}

bool RunStorageReceiver(const ReceiverSettings &settings, const std::atomic<bool> &stop)
{
    // Reverse look-ups of peers can stall an association for a DNS time-out.
    dcmDisableGethostbyaddr.set(OFTrue);
    AssociationListener listener(settings, DcmSharedSCPConfig(scpConfig(settings)));
    ListenFailureNotice notice(ListenFailureNotice::DefaultNotePath());
    QString error;
    if (!listener.open(error)) {
        // If the open fails while stop is already set, it is treated as a shutdown, not a failure,
        // and nothing is logged.
        if (stop.load())
            return true;
        QString text = QStringLiteral("Cannot listen on port %1: %2").arg(settings.port).arg(error);
        if (settings.port < 1024)
            text += QStringLiteral(" (ports below 1024 need administrator rights; set LocalPort in qarvel.ini)");
        // The error is logged only when the notice's shouldTell agrees. On success,
        // notice.listening() records instead that the port opened.
        if (notice.shouldTell(text))
            LogError(ErrorNumber::DicomNetwork, text, kSource);
        return false;
    }
    notice.listening();
    // Only now, with the port ours, can no other receiver be writing here.
    const int stale = PartFile::RemoveStale(settings.inboundFolder);
    if (stale > 0)
        LogError(ErrorNumber::FileIo,
                 QStringLiteral("Removed %1 unfinished part file(s) of an earlier run from %2").arg(stale).arg(settings.inboundFolder),
                 kSource);
    // Blocks, serving associations, until stop turns true; a run that ends this way returns true.
    listener.run(stop);
    return true;
}
