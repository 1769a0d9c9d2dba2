/*
 * Reads Rows, Columns, Samples per Pixel, Bits Allocated, Number of Frames and Photometric
 * Interpretation from a DCMTK item. From these it works out how many bytes of native Pixel Data
 * they need, and gives a log text when a given length falls short. The product is taken in 128-bit
 * arithmetic, rounded up to whole bytes, then to an even count.
 */
#include "NativePixelLength.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <limits>

namespace {

int valuesPerPixel(const ImagePixelValues &image)
{
    const QString photometric = image.photometric.trimmed();
    // Two values per pixel here, whatever Samples per Pixel says: 640 x 480 YBR_FULL_422 at 8 bits
    // needs 614400 bytes.
    if (photometric == QLatin1String("YBR_FULL_422") || photometric == QLatin1String("YBR_PARTIAL_422"))
        return 2;
    return image.samplesPerPixel > 0 ? image.samplesPerPixel : 1;
}

int framesOf(const ImagePixelValues &image)
{
    return image.numberOfFrames > 0 ? image.numberOfFrames : 1;
}

// "1 frame", "4 frames".
QString counted(qint64 n, const char *thing)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(thing), n == 1 ? QString() : QStringLiteral("s"));
}

int uint16Of(DcmItem *item, const DcmTagKey &tag)
{
    Uint16 value = 0;
    // -1 marks an absent value: the size is unknown when Rows, Columns or Bits Allocated is
    // absent, and an absent Samples per Pixel counts as one.
    return item->findAndGetUint16(tag, value).good() ? int(value) : -1;
}

} // namespace

ImagePixelValues ImagePixelValuesOf(DcmItem *item)
{
    ImagePixelValues image;
    if (!item)
        return image;
    image.rows = uint16Of(item, DCM_Rows);
    image.columns = uint16Of(item, DCM_Columns);
    image.samplesPerPixel = uint16Of(item, DCM_SamplesPerPixel);
    image.bitsAllocated = uint16Of(item, DCM_BitsAllocated);
    Sint32 frames = 0;
    // A value of zero or below is stored as 0, which framesOf then counts as one frame.
    if (item->findAndGetSint32(DCM_NumberOfFrames, frames).good())
        image.numberOfFrames = frames > 0 ? int(frames) : 0;
    OFString photometric;
    if (item->findAndGetOFString(DCM_PhotometricInterpretation, photometric).good())
        image.photometric = QString::fromLatin1(photometric.c_str());
    return image;
}

std::optional<quint64> NativePixelBytesNeeded(const ImagePixelValues &image)
{
    if (image.rows <= 0 || image.columns <= 0 || image.bitsAllocated <= 0)
        return std::nullopt;
    // Up to 2^96 bits from values a data set can hold; more than any file
    // holds counts as the most there can be.
    const unsigned __int128 bits = static_cast<unsigned __int128>(quint64(image.rows) * quint64(image.columns))
                                   * quint64(valuesPerPixel(image)) * quint64(image.bitsAllocated)
                                   * quint64(framesOf(image));
    const unsigned __int128 bytes = (bits + 7) / 8;
    // Saturates just below the quint64 maximum, since max - 1 is even.
    if (bytes >= std::numeric_limits<quint64>::max())
        return std::numeric_limits<quint64>::max() - 1;
    const quint64 whole = static_cast<quint64>(bytes);
    // Rounds an odd count up: 3 x 3 pixels of 8 bits is 9 bytes, made 10; of 1 bit it is 2 bytes,
    // kept.
    return whole + (whole & 1);
}

QString NativePixelDataShortfall(const ImagePixelValues &image, quint64 bytes)
{
    const std::optional<quint64> needed = NativePixelBytesNeeded(image);
    if (!needed || bytes >= *needed)
        return QString();
    return QStringLiteral("its pixel data hold %1 bytes where the image needs %2: %3 x %4 pixels (Columns x Rows) of "
                          "%5 of %6 allocated, %7")
        .arg(bytes)
        .arg(*needed)
        .arg(image.columns)
        .arg(image.rows)
        .arg(counted(valuesPerPixel(image), "value"), counted(image.bitsAllocated, "bit"),
             counted(framesOf(image), "frame"));
}
