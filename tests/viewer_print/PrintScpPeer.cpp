#include "PrintScpPeer.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>

QString PrintScpPeer::start()
{
    if (!m_folder.isValid())
        return QStringLiteral("no temporary folder");
    m_port = FreeLocalPort();
    QDir(m_folder.path()).mkpath("db");
    QDir(m_folder.path()).mkpath("spool");
    QFile config(m_folder.filePath("printer.cfg"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Text))
        return config.errorString();
    QTextStream(&config) << "[[GENERAL]]\n[PRINT]\nDirectory = spool\nDetailedLog = true\nBinaryLog = false\n"
                            "DeletePrintJobs = false\n[DATABASE]\nDirectory = db\n[NETWORK]\naetitle = QARVELTEST\n"
                            "[[COMMUNICATION]]\n[PRINTSCP]\nAetitle = "
                         << Aet << "\nDescription = test printer\nHostname = localhost\nPort = " << m_port
                         << "\nType = LOCALPRINTER\n"
                            "BorderDensity = BLACK\\WHITE\n"
                            "DisplayFormat = 1,1\\1,2\\2,1\\2,2\\3,3\\4,4\n"
                            "EmptyImageDensity = BLACK\\WHITE\n"
                            "FilmDestination = MAGAZINE\\PROCESSOR\n"
                            "FilmSizeID = 8INX10IN\\8_5INX11IN\\10INX12IN\\10INX14IN\\11INX14IN\\11INX17IN\\"
                            "14INX14IN\\14INX17IN\\24CMX24CM\\24CMX30CM\\A4\\A3\n"
                            "MagnificationType = NONE\\BILINEAR\\CUBIC\\REPLICATE\n"
                            "MediumType = PAPER\\CLEAR FILM\\BLUE FILM\\MAMMO CLEAR FILM\\MAMMO BLUE FILM\n"
                            "SmoothingType = SMOOTH\\MEDIUM\n"
                            "MaxDensity = 320\nMinDensity = 20\nMaxPDU = 65536\nImplicitOnly = false\n"
                            "DisableNewVRs = false\nOmitSOPClassUIDFromCreateResponse = false\n"
                            "PresentationLUTMatchRequired = false\nPresentationLUTinFilmSession = false\n"
                            "Supports12Bit = true\nSupportsDecimateCrop = false\nSupportsImageSize = false\n"
                            "SupportsPresentationLUT = false\nSupportsTrim = true\n";
    config.close();
    if (!m_scp.start("dcmprscp", {"-c", config.fileName(), "+d", "-v"}, m_folder.path()))
        return m_scp.error();
    if (!WaitForLocalPort(m_port, 10000))
        return QStringLiteral("dcmprscp does not listen: ") + m_scp.output();
    return QString();
}

QString PrintScpPeer::outputUntil(const QString &marker)
{
    QElapsedTimer clock;
    clock.start();
    QString output;
    while (clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        output = m_scp.output();
        if (output.contains(marker))
            break;
        QThread::msleep(20);
    }
    return output;
}

std::vector<std::unique_ptr<DcmFileFormat>> PrintScpPeer::storedPrints() const
{
    std::vector<std::unique_ptr<DcmFileFormat>> found;
    QDirIterator it(m_folder.filePath("db"), {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        auto file = std::make_unique<DcmFileFormat>();
        if (file->loadFile(QFile::encodeName(it.next()).constData()).bad())
            continue;
        OFString sopClass;
        file->getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
        if (sopClass == UID_RETIRED_StoredPrintStorage)
            found.push_back(std::move(file));
    }
    return found;
}

QString TextOf(DcmItem &item, const DcmTagKey &key)
{
    OFString value;
    item.findAndGetOFStringArray(key, value);
    return QString::fromLatin1(value.c_str());
}
