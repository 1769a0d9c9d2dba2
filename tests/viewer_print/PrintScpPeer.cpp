/*
 * Runs DCMTK's dcmprscp as a child process in a temporary folder and reads back what it received.
 * start writes a printer configuration for a freshly picked port, launches the SCP and waits for
 * it to listen, trying another port when it exits early; port, output and the stored files mean
 * nothing until it succeeds. Tests then read the SCP's output with outputUntil and the DICOM files
 * it keeps under db: storedPrints returns the stored print objects, and receivedImageBoxes matches
 * their image boxes to the hardcopy image files by instance UID.
 */
#include "PrintScpPeer.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

QString PrintScpPeer::start()
{
    if (!m_folder.isValid())
        return QStringLiteral("no temporary folder");
    // The configuration names db and spool as relative directories; they are created here and the
    // SCP runs with this folder as its working directory, so both resolve inside it.
    QDir(m_folder.path()).mkpath("db");
    QDir(m_folder.path()).mkpath("spool");
    // A port free now may be taken by the time dcmprscp binds it, and then
    // it ends at once: another port is tried then.
    QString failure;
    // Up to five tries; when all fail, the last try's reason is returned.
    for (int attempt = 0; attempt < 5; ++attempt) {
        failure = startOnFreePort();
        if (failure.isEmpty())
            return failure;
    }
    return failure;
}

QString PrintScpPeer::startOnFreePort()
{
    // A previous try's process is stopped before a new one starts on another port.
    m_scp.stop();
    m_port = FreeLocalPort();   // free on every address, as dcmprscp listens on all
    QFile config(m_folder.filePath("printer.cfg"));
    if (!config.open(QIODevice::WriteOnly | QIODevice::Text))
        return config.errorString();
    // SmoothingType lists only SMOOTH and MEDIUM, which the refusal test relies on;
    // DeletePrintJobs = false keeps the print jobs for the tests to read.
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
    // Waits up to ten seconds in 200 ms probes; an exit seen between probes ends the wait at once,
    // with the SCP's output as the reason.
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (WaitForLocalPort(m_port, 200))
            return QString();
        if (m_scp.waitForExit(0))
            return QStringLiteral("dcmprscp ended: ") + m_scp.output();
    }
    return QStringLiteral("dcmprscp does not listen: ") + m_scp.output();
}

// Polls the SCP's output about every 20 ms for up to ten seconds, handling events between reads;
// if the marker never shows, whatever output there is comes back anyway, so the caller's check
// fails on it instead of hanging.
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

// Each readable .dcm file anywhere under db whose SOP Class UID is Stored Print Storage;
// unreadable files are skipped, and the order is that of the directory walk.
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

namespace {

// The 8-bit grey picture of a hardcopy image; null when it has none.
QImage pictureOf(DcmDataset &set)
{
    Uint16 rows = 0, columns = 0, bits = 0;
    set.findAndGetUint16(DCM_Rows, rows);
    set.findAndGetUint16(DCM_Columns, columns);
    set.findAndGetUint16(DCM_BitsAllocated, bits);
    // Without rows or columns there is no picture, and a null QImage tells the caller so.
    if (rows == 0 || columns == 0)
        return QImage();
    QImage picture(columns, rows, QImage::Format_Grayscale8);
    const size_t count = size_t(rows) * columns;
    // 8-bit pixels are copied row by row because QImage pads each scan line to a 4-byte boundary:
    // a 62-pixel-wide row takes 64 bytes.
    if (bits == 8) {
        const Uint8 *pixels = nullptr;
        if (set.findAndGetUint8Array(DCM_PixelData, pixels).bad() || !pixels)
            return QImage();
        for (int y = 0; y < rows; ++y)
            std::memcpy(picture.scanLine(y), pixels + size_t(y) * columns, columns);
        return picture;
    }
    // Any other Bits Allocated, including none, is read as 16-bit words.
    const Uint16 *pixels = nullptr;
    if (set.findAndGetUint16Array(DCM_PixelData, pixels).bad() || !pixels)
        return QImage();
    // Stretched so the brightest pixel becomes 255: with 4095 brightest, 2048 gives 2048 * 255 /
    // 4095 = 127. The floor of 1 keeps an all-zero image from dividing by zero.
    const Uint16 largest = std::max<Uint16>(1, *std::max_element(pixels, pixels + count));
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            picture.scanLine(y)[x] = uchar(pixels[size_t(y) * columns + x] * 255u / largest);
    return picture;
}

} // namespace

// Only the first stored print is used.
std::vector<QImage> PrintScpPeer::receivedImageBoxes() const
{
    // The hardcopy images it kept, by their instance UID.
    std::map<std::string, std::unique_ptr<DcmFileFormat>> hardcopies;
    QDirIterator it(m_folder.filePath("db"), {"*.dcm"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        auto file = std::make_unique<DcmFileFormat>();
        if (file->loadFile(QFile::encodeName(it.next()).constData()).bad())
            continue;
        OFString sopClass, instance;
        file->getDataset()->findAndGetOFString(DCM_SOPClassUID, sopClass);
        file->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, instance);
        // A later file with the same instance UID replaces an earlier one.
        if (sopClass == UID_RETIRED_HardcopyGrayscaleImageStorage)
            hardcopies[instance.c_str()] = std::move(file);
    }
    const auto prints = storedPrints();
    if (prints.empty())
        return {};
    DcmSequenceOfItems *boxes = nullptr;
    if (prints[0]->getDataset()->findAndGetSequence(DCM_RETIRED_ImageBoxContentSequence, boxes).bad() || !boxes)
        return {};
    // Keyed by image box position so the result comes out in position order; a box without a
    // position counts as 0, a later box with the same position replaces an earlier one, and boxes
    // whose image was not kept are left out.
    std::map<int, QImage> byPosition;
    for (unsigned long i = 0; i < boxes->card(); ++i) {
        DcmItem *box = boxes->getItem(i);
        Uint16 position = 0;
        box->findAndGetUint16(DCM_ImageBoxPosition, position);
        DcmItem *reference = nullptr;
        OFString instance;
        if (box->findAndGetSequenceItem(DCM_ReferencedImageSequence, reference).good() && reference)
            reference->findAndGetOFString(DCM_ReferencedSOPInstanceUID, instance);
        const auto found = hardcopies.find(instance.c_str());
        if (found != hardcopies.end())
            byPosition[position] = pictureOf(*found->second->getDataset());
    }
    std::vector<QImage> pictures;
    for (auto &[position, picture] : byPosition)
        pictures.push_back(picture);
    return pictures;
}

// A missing attribute gives an empty string.
QString TextOf(DcmItem &item, const DcmTagKey &key)
{
    OFString value;
    item.findAndGetOFStringArray(key, value);
    return QString::fromLatin1(value.c_str());
}
