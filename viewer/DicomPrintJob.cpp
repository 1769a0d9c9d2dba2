/*
 * Sends one film to a DICOM printer over a single association. PrintRefusal checks the settings
 * and pictures first, so nothing is sent for a job that cannot print. PrintFilm then issues its
 * requests in order: N-CREATE of a film session, N-CREATE of a film box that references that
 * session, one N-SET per image box the printer returned, N-ACTION on the film box, and N-DELETE of
 * the session. Every step passes through expect(), which marks the Association as failed and
 * throws AppError. While the exception unwinds, the Association destructor aborts the association
 * instead of releasing it.
 */
#include "DicomPrintJob.h"

#include "AppError.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmpstat/dvpspr.h>

#include <QRegularExpression>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace viewer {

namespace {

// Largest PDU size offered while negotiating the association.
constexpr long kMaxPdu = 65536;

// Every refusal during printing becomes an AppError with the Dicom error number, carrying the
// reason text for the reader.
[[noreturn]] void refuse(const QString &why)
{
    throw AppError(ErrorNumber::Dicom, why);
}

// The number of image boxes of a "STANDARD\c,r" format; 0 when it is not one.
int boxesOf(const QString &format)
{
    // Example: "STANDARD\2,3" gives 2 × 3 = 6 boxes. "STANDARD\100,1" or "ROW\2" give 0, because
    // each number may have only one or two digits.
    static const QRegularExpression standard(QStringLiteral("^STANDARD\\\\(\\d{1,2}),(\\d{1,2})$"));
    const QRegularExpressionMatch match = standard.match(format);
    return match.hasMatch() ? match.captured(1).toInt() * match.captured(2).toInt() : 0;
}

void put(DcmItem &item, const DcmTagKey &key, const QString &value)
{
    // The value is sent as Latin-1. If DCMTK cannot store it for that tag, the print stops and the
    // message names both the value and the tag.
    if (item.putAndInsertString(key, value.toLatin1().constData()).bad())
        refuse(QStringLiteral("The value \"%1\" cannot be sent as %2")
                   .arg(value, QString::fromLatin1(key.toString().c_str())));
}

QString hex(Uint16 status)
{
    // Pads to four hex digits, upper-cases them, then restores the lower-case prefix. Example:
    // 0xa700 becomes "0xa700", then "0XA700", then "0xA700".
    return QStringLiteral("0x%1").arg(status, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

// Success and warnings go on; failures stop the print.
bool succeeded(Uint16 status)
{
    // Accepts 0x0000, any status whose top nibble is 0xB, and exactly 0x0107 and 0x0116. Every
    // other status stops the print.
    return status == 0x0000 || (status & 0xF000) == 0xB000 || status == 0x0107 || status == 0x0116;
}

// The association, released (or aborted after a failure) when it goes.
class Association
{
public:
    // Negotiates with the called AE title at host:port. If negotiation fails, it throws before
    // m_open is set, so no release or abort is attempted.
    Association(const FilmSettings &settings)
    {
        const OFCondition status = m_handler.negotiateAssociation(
            nullptr, settings.callingAet.toLatin1().constData(), settings.calledAet.toLatin1().constData(),
            settings.host.toLatin1().constData(), settings.port, kMaxPdu, OFFalse, OFFalse, OFFalse);
        if (status.bad())
            refuse(QStringLiteral("The printer %1 at %2:%3 cannot be reached or refused the association: %4")
                       .arg(settings.calledAet, settings.host)
                       .arg(settings.port)
                       .arg(QString::fromLatin1(status.text())));
        // From here on, the destructor must end the association one way or the other.
        m_open = true;
    }
    // Runs on normal return and during unwinding after refuse(). Either way, an open association
    // is closed exactly once.
    ~Association()
    {
        if (!m_open)
            return;
        if (m_failed)
            m_handler.abortAssociation();
        else
            m_handler.releaseAssociation();
    }
    DVPSPrintMessageHandler &handler() { return m_handler; }
    // Must be called before throwing, so that unwinding aborts the association rather than
    // releasing it gracefully.
    void failed() { m_failed = true; }

private:
    DVPSPrintMessageHandler m_handler;
    bool m_open = false;
    bool m_failed = false;
};

// Checks a response: the DIMSE exchange, then the status. (The status is
// read after the request has filled it in.)
void expect(Association &association, const OFCondition &condition, const Uint16 &status, const QString &request)
{
    // A failed exchange is checked before the status, because the status is meaningless when the
    // request never got a response.
    if (condition.bad()) {
        association.failed();
        refuse(QStringLiteral("%1 failed: %2").arg(request, QString::fromLatin1(condition.text())));
    }
    if (!succeeded(status)) {
        association.failed();
        refuse(QStringLiteral("The printer refused %1 with status %2").arg(request, hex(status)));
    }
}

// Builds the N-SET data for one grayscale image box at a 1-based position. The picture is first
// converted to 8 bits per pixel, and rows and columns are cast to Uint16; PrintRefusal has already
// kept both dimensions at 65535 or below.
std::unique_ptr<DcmDataset> imageBox(int position, const QImage &picture)
{
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    auto set = std::make_unique<DcmDataset>();
    set->putAndInsertUint16(DCM_ImageBoxPosition, Uint16(position));
    DcmItem *image = nullptr;
    // With item number -2, DCMTK creates a new item at the end of the sequence, so the image
    // attributes go into a fresh item.
    set->findOrCreateSequenceItem(DCM_BasicGrayscaleImageSequence, image, -2);
    image->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    image->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    image->putAndInsertUint16(DCM_Rows, Uint16(grey.height()));
    image->putAndInsertUint16(DCM_Columns, Uint16(grey.width()));
    image->putAndInsertString(DCM_PixelAspectRatio, "1\\1");
    image->putAndInsertUint16(DCM_BitsAllocated, 8);
    image->putAndInsertUint16(DCM_BitsStored, 8);
    image->putAndInsertUint16(DCM_HighBit, 7);
    image->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // Copied row by row because QImage lines are padded to 4-byte boundaries. Example: with width
    // 5, each line holds 8 bytes, and only the first 5 of each are kept.
    std::vector<Uint8> pixels(size_t(grey.width()) * size_t(grey.height()));
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(pixels.data() + size_t(y) * size_t(grey.width()), grey.constScanLine(y), size_t(grey.width()));
    image->putAndInsertUint8Array(DCM_PixelData, pixels.data(), (unsigned long)pixels.size());
    return set;
}

} // namespace

// The checks run in order, and only the first failure is reported.
QString PrintRefusal(const FilmSettings &settings, const std::vector<QImage> &pictures)
{
    // Checks the port against the TCP range 1 to 65535, and requires the host and called AE title
    // to be non-blank.
    if (settings.host.trimmed().isEmpty() || settings.port <= 0 || settings.port > 65535
        || settings.calledAet.trimmed().isEmpty())
        return QStringLiteral("The printer has no complete address (host, port and AE title).");
    bool number = false;
    const int copies = settings.copies.trimmed().toInt(&number);
    if (!number || copies < 1 || copies > 99)
        return QStringLiteral("The number of copies must be a whole number from 1 to 99.");
    if (pictures.empty())
        return QStringLiteral("There is no image to print.");
    const int boxes = boxesOf(settings.displayFormat);
    if (boxes == 0)
        return QStringLiteral("The display format \"%1\" is not a standard format.").arg(settings.displayFormat);
    // Fewer pictures than boxes is allowed; the remaining boxes are simply not set.
    if (int(pictures.size()) > boxes)
        return QStringLiteral("%1 images do not fit a film of %2 images.").arg(pictures.size()).arg(boxes);
    // Both image dimensions must fit the Uint16 Rows and Columns that imageBox writes.
    for (const QImage &picture : pictures)
        if (picture.isNull() || picture.width() > 65535 || picture.height() > 65535)
            return QStringLiteral("An image to print is empty or too large.");
    return QString();
}

// Runs PrintRefusal again, so a caller that skipped it still cannot send an unprintable job.
void PrintFilm(const FilmSettings &settings, const std::vector<QImage> &pictures)
{
    const QString refusal = PrintRefusal(settings, pictures);
    if (!refusal.isEmpty())
        refuse(refusal);

    // Without it DCMTK waits for Nagle's algorithm on every response.
    setenv("TCP_NODELAY", "1", 0);
    // Opening the association can already throw; no request has been sent at that point.
    Association association(settings);
    DVPSPrintMessageHandler &printer = association.handler();
    Uint16 status = 0;

    DcmDataset session;
    // Sends the number in normalised form. Example: " 03 " becomes "3". PrintRefusal has already
    // guaranteed it lies between 1 and 99.
    put(session, DCM_NumberOfCopies, QString::number(settings.copies.trimmed().toInt()));
    put(session, DCM_PrintPriority, settings.priority);
    put(session, DCM_MediumType, settings.mediumType);
    put(session, DCM_FilmDestination, settings.filmDestination);
    OFString sessionUid;
    DcmDataset *reply = nullptr;
    // The printer assigns the session's instance UID into sessionUid. The film box references it
    // below, and the final N-DELETE uses it.
    OFCondition sent = printer.createRQ(UID_BasicFilmSessionSOPClass, sessionUid, &session, status, reply);
    // Takes ownership of the response data set; each later reset frees the previous response.
    std::unique_ptr<DcmDataset> answer(reply);
    expect(association, sent, status, QStringLiteral("the film session (N-CREATE)"));

    DcmDataset box;
    put(box, DCM_ImageDisplayFormat, settings.displayFormat);
    put(box, DCM_FilmOrientation, settings.filmOrientation);
    put(box, DCM_FilmSizeID, settings.filmSize);
    put(box, DCM_MagnificationType, settings.magnificationType);
    // Printers reject a smoothing type they do not list; it only means
    // something with cubic magnification.
    if (settings.magnificationType == QLatin1String("CUBIC") && !settings.smoothingType.isEmpty())
        put(box, DCM_SmoothingType, settings.smoothingType);
    // Border density and configuration information are optional and are left out when empty.
    if (!settings.borderDensity.isEmpty())
        put(box, DCM_BorderDensity, settings.borderDensity);
    put(box, DCM_EmptyImageDensity, settings.emptyImageDensity);
    put(box, DCM_Trim, settings.trim);
    if (!settings.configurationInformation.isEmpty())
        put(box, DCM_ConfigurationInformation, settings.configurationInformation);
    DcmItem *sessionReference = nullptr;
    // Links the film box to the session just created, by class and instance UID.
    box.findOrCreateSequenceItem(DCM_ReferencedFilmSessionSequence, sessionReference, -2);
    sessionReference->putAndInsertString(DCM_ReferencedSOPClassUID, UID_BasicFilmSessionSOPClass);
    sessionReference->putAndInsertString(DCM_ReferencedSOPInstanceUID, sessionUid.c_str());
    OFString boxUid;
    reply = nullptr;
    sent = printer.createRQ(UID_BasicFilmBoxSOPClass, boxUid, &box, status, reply);
    std::unique_ptr<DcmDataset> boxReply(reply);
    expect(association, sent, status, QStringLiteral("the film box (N-CREATE)"));

    // The image boxes the printer made for the film box, in position order.
    std::vector<OFString> imageBoxes;
    DcmSequenceOfItems *references = nullptr;
    // A missing response, or a response without the sequence, leaves imageBoxes empty. That case
    // is refused just below.
    if (boxReply && boxReply->findAndGetSequence(DCM_ReferencedImageBoxSequence, references).good() && references)
        for (unsigned long i = 0; i < references->card(); ++i) {
            OFString uid;
            references->getItem(i)->findAndGetOFString(DCM_ReferencedSOPInstanceUID, uid);
            imageBoxes.push_back(uid);
        }
    // The association is marked failed here too, because this refusal does not pass through
    // expect().
    if (imageBoxes.size() < pictures.size()) {
        association.failed();
        refuse(QStringLiteral("The printer offers %1 image boxes for %2 images").arg(imageBoxes.size()).arg(pictures.size()));
    }

    // Picture i goes into the i-th image box UID, with box position i + 1.
    for (size_t i = 0; i < pictures.size(); ++i) {
        std::unique_ptr<DcmDataset> set = imageBox(int(i + 1), pictures[i]);
        reply = nullptr;
        sent = printer.setRQ(UID_BasicGrayscaleImageBoxSOPClass, imageBoxes[i].c_str(), set.get(), status, reply);
        answer.reset(reply);
        expect(association, sent, status, QStringLiteral("image %1 (N-SET)").arg(i + 1));
    }

    reply = nullptr;
    // Action type 1, with no action information, on the film box is the print request itself.
    sent = printer.actionRQ(UID_BasicFilmBoxSOPClass, boxUid.c_str(), 1, nullptr, status, reply);
    answer.reset(reply);
    expect(association, sent, status, QStringLiteral("the print (N-ACTION)"));
    // The session is deleted only after a successful print. After this returns, the Association
    // destructor releases the association normally.
    sent = printer.deleteRQ(UID_BasicFilmSessionSOPClass, sessionUid.c_str(), status);
    expect(association, sent, status, QStringLiteral("the deletion of the film session (N-DELETE)"));
}

} // namespace viewer
