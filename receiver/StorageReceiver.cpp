#include "StorageReceiver.h"

#include "AppError.h"
#include "DicomData.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "SondrixConfig.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scp.h>

#include <QFile>

#include <cerrno>
#include <cstdio>

namespace {

const QString kSource = QStringLiteral("haldune StorageReceiver");

// Transfer syntaxes we take: those whose pixels the DICOM layer decodes, so
// that nothing is taken in that could never be shown. Compressed data is
// stored as it came.
const OFList<OFString> &acceptedTransferSyntaxes()
{
    static const OFList<OFString> list = [] {
        OFList<OFString> l;
        for (const QString &uid : dicom::DecodableTransferSyntaxes())
            l.push_back(OFString(uid.toLatin1().constData()));
        return l;
    }();
    return list;
}

class StorageScp : public DcmSCP
{
public:
    StorageScp(const ReceiverSettings &settings, const std::atomic<bool> &stop)
        : m_settings(settings), m_stop(stop)
    {
    }

protected:
    OFCondition handleIncomingCommand(T_DIMSE_Message *incomingMsg, const DcmPresentationContextInfo &presInfo) override
    {
        if (incomingMsg->CommandField != DIMSE_C_STORE_RQ)
            return DcmSCP::handleIncomingCommand(incomingMsg, presInfo);

        T_DIMSE_C_StoreRQ &request = incomingMsg->msg.CStoreRQ;
        DcmDataset *dataset = nullptr;
        OFCondition cond = receiveSTORERequest(request, presInfo.presentationContextID, dataset);
        if (cond.bad()) {
            delete dataset;
            LogError(ErrorNumber::DicomNetwork, QStringLiteral("C-STORE receive failed: %1").arg(cond.text()), kSource);
            return cond;
        }
        const Uint16 status = store(request, dataset);
        return sendSTOREResponse(presInfo.presentationContextID, request, status);
    }

    OFBool stopAfterConnectionTimeout() override { return m_stop.load(); }
    OFBool stopAfterCurrentAssociation() override { return m_stop.load(); }

private:
    // Writes the object into the inbound folder; the DIMSE status to answer.
    Uint16 store(const T_DIMSE_C_StoreRQ &request, DcmDataset *dataset)
    {
        DcmFileFormat file(dataset, OFFalse);   // takes the data set over
        OFString sopInstance, sopClass;
        dataset->findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
        dataset->findAndGetOFString(DCM_SOPClassUID, sopClass);
        if (sopClass.empty())
            sopClass = request.AffectedSOPClassUID;

        const QString instance = QString::fromLatin1(sopInstance.c_str());
        const QString name = InboundFileName(QString::fromLatin1(sopClass.c_str()), instance);
        if (name.isEmpty() || instance != QString::fromLatin1(request.AffectedSOPInstanceUID)) {
            LogError(ErrorNumber::InvalidUid,
                     QStringLiteral("Refused an object with SOP Instance UID \"%1\"").arg(instance.left(80)), kSource);
            return STATUS_STORE_Error_CannotUnderstand;
        }

        const QString target = JoinPathComponent(m_settings.inboundFolder, name);
        const QString temporary = JoinPathComponent(m_settings.inboundFolder,
                                                    QStringLiteral(".") + name + QStringLiteral(".haldune-part"));
        const QByteArray tmp = QFile::encodeName(temporary);
        const E_TransferSyntax xfer = dataset->getOriginalXfer();
        OFCondition cond = file.saveFile(tmp.constData(), xfer == EXS_Unknown ? EXS_LittleEndianExplicit : xfer,
                                         EET_ExplicitLength, EGL_recalcGL, EPD_noChange, 0, 0, EWM_fileformat);
        if (cond.good() && std::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0)
            cond = makeOFCondition(0, 1, OF_error, std::strerror(errno));
        if (cond.bad()) {
            QFile::remove(temporary);
            LogError(ErrorNumber::FileIo, QStringLiteral("Cannot write %1: %2").arg(target, cond.text()), kSource);
            return STATUS_STORE_Refused_OutOfResources;
        }
        return STATUS_Success;
    }

    ReceiverSettings m_settings;
    const std::atomic<bool> &m_stop;
};

} // namespace

QString InboundFileName(const QString &sopClassUid, const QString &sopInstanceUid)
{
    if (!IsValidDicomUid(sopInstanceUid))
        return QString();
    // Presentation state storage classes share this root.
    const bool presentationState = sopClassUid.startsWith(QLatin1String("1.2.840.10008.5.1.4.1.1.11."));
    return sopInstanceUid + (presentationState ? QStringLiteral(".pr") : QStringLiteral(".dcm"));
}

ReceiverSettings LoadReceiverSettings()
{
    const QString file = ProgramFolder() + QStringLiteral("qarvel.ini");
    ReceiverSettings settings;
    settings.aeTitle = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QString(), file);
    const QString portText = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QStringLiteral("0705"), file);
    bool ok = false;
    const int port = portText.toInt(&ok, 10);
    if (!ok || port < 1 || port > 65535)
        throw AppError(ErrorNumber::BadValue, QStringLiteral("LocalPort \"%1\" is not a port number").arg(portText));
    settings.port = static_cast<quint16>(port);
    settings.inboundFolder = InboundFolderSetting();
    return settings;
}

bool RunStorageReceiver(const ReceiverSettings &settings, const std::atomic<bool> &stop)
{
    StorageScp scp(settings, stop);
    scp.setPort(settings.port);
    if (!settings.aeTitle.isEmpty())
        scp.setAETitle(settings.aeTitle.toLatin1().constData());
    else
        scp.setRespondWithCalledAETitle(OFTrue);
    scp.setConnectionBlockingMode(DUL_NOBLOCK);
    scp.setConnectionTimeout(1);
    scp.setACSETimeout(30);
    scp.setDIMSETimeout(60);
    scp.setHostLookupEnabled(OFFalse);
    scp.setMaxReceivePDULength(ASC_MAXIMUMPDUSIZE);

    OFList<OFString> verification;
    verification.push_back(UID_LittleEndianImplicitTransferSyntax);
    verification.push_back(UID_LittleEndianExplicitTransferSyntax);
    scp.addPresentationContext(UID_VerificationSOPClass, verification);
    for (int i = 0; i < numberOfDcmAllStorageSOPClassUIDs; ++i)
        scp.addPresentationContext(dcmAllStorageSOPClassUIDs[i], acceptedTransferSyntaxes());

    const OFCondition cond = scp.listen();
    if (cond.bad() && !stop.load()) {
        QString text = QStringLiteral("Cannot listen on port %1: %2").arg(settings.port).arg(cond.text());
        if (settings.port < 1024)
            text += QStringLiteral(" (ports below 1024 need administrator rights; set LocalPort in qarvel.ini)");
        LogError(ErrorNumber::DicomNetwork, text, kSource);
        return false;
    }
    return true;
}
