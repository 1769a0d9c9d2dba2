/*
 * Reads the attributes that decide how an image's pixels become grey levels from a DICOM item,
 * giving each absent attribute a default, and derives the default window and lookup table from
 * them. ReadDisplayAttributes fills the struct once, and DefaultWindowOf and DefaultLutOf then
 * agree on one rule: a file window wins, so DefaultLutOf is null exactly when a file window
 * exists.
 */
#include "DisplayAttributes.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// Gives the fallback when the tag is absent or does not read as an unsigned 16-bit value, so
// results lie in 0 to 65535.
int readInt(DcmItem *item, const DcmTagKey &tag, int fallback)
{
    Uint16 value = 0;
    if (item->findAndGetUint16(tag, value).good())
        return value;
    return fallback;
}

std::optional<double> readDecimal(DcmItem *item, const DcmTagKey &tag)
{
    Float64 value = 0.0;
    // A slope or intercept that is not finite counts as absent, so the value_or defaults apply.
    if (item->findAndGetFloat64(tag, value, 0).good() && std::isfinite(value))
        return value;
    return std::nullopt;
}

QString readText(DcmItem *item, const DcmTagKey &tag)
{
    OFString value;
    // Trimmed and upper-cased so padded or lower-case values still match "MONOCHROME1", "INVERSE"
    // and the other literals.
    if (item->findAndGetOFString(tag, value, 0).good())
        return QString::fromLatin1(value.c_str()).trimmed().toUpper();
    return QString();
}

} // namespace

bool DisplayAttributes::isMonochrome() const
{
    return samplesPerPixel == 1
           && (photometric == QLatin1String("MONOCHROME1") || photometric == QLatin1String("MONOCHROME2"));
}

Window DisplayAttributes::storedRangeWindow() const
{
    // Clamping keeps bits in 1 to 16. Example: 12 unsigned bits, slope 1, intercept -1024 gives
    // low 0 and high 4095, hence a -1024 and b 3071, level (−1024 + 3071 + 1) / 2 = 1024 and width
    // 4096.
    const int bits = std::clamp(bitsStored, 1, 16);
    const double low = signedPixels ? -std::ldexp(1.0, bits - 1) : 0.0;
    const double high = low + std::ldexp(1.0, bits) - 1.0;
    const double a = low * rescaleSlope + rescaleIntercept;
    const double b = high * rescaleSlope + rescaleIntercept;
    // min and max because a negative slope swaps which end is lower.
    const double lo = std::min(a, b);
    const double hi = std::max(a, b);
    return Window{(lo + hi + 1.0) / 2.0, hi - lo + 1.0};
}

DisplayAttributes ReadDisplayAttributes(DcmItem *item)
{
    DisplayAttributes a;
    if (!item)
        return a;
    a.columns = readInt(item, DCM_Columns, 0);
    a.rows = readInt(item, DCM_Rows, 0);
    a.samplesPerPixel = readInt(item, DCM_SamplesPerPixel, 1);
    a.bitsAllocated = readInt(item, DCM_BitsAllocated, 16);
    // Order matters: bitsStored falls back to the bitsAllocated just read, and highBit to
    // bitsStored - 1.
    a.bitsStored = readInt(item, DCM_BitsStored, a.bitsAllocated);
    a.highBit = readInt(item, DCM_HighBit, a.bitsStored - 1);
    a.signedPixels = readInt(item, DCM_PixelRepresentation, 0) == 1;
    a.rescaleSlope = readDecimal(item, DCM_RescaleSlope).value_or(1.0);
    if (a.rescaleSlope == 0.0)
        a.rescaleSlope = 1.0;   // a zero slope would flatten the image; treat as absent
    a.rescaleIntercept = readDecimal(item, DCM_RescaleIntercept).value_or(0.0);
    a.hasModalityLut = item->tagExists(DCM_ModalityLUTSequence);
    a.photometric = readText(item, DCM_PhotometricInterpretation);
    if (a.photometric.isEmpty())
        a.photometric = QStringLiteral("MONOCHROME2");
    a.monochrome1 = a.photometric == QLatin1String("MONOCHROME1");
    // A presentation LUT shape says how the file wants its values shown;
    // INVERSE shows high values dark, as MONOCHROME1 does.
    const QString shape = readText(item, DCM_PresentationLUTShape);
    // INVERSE reverses the photometric sense (MONOCHROME2 becomes dark-high, MONOCHROME1
    // bright-high); IDENTITY cancels a MONOCHROME1 inversion.
    if (shape == QLatin1String("INVERSE"))
        a.monochrome1 = a.photometric != QLatin1String("MONOCHROME1");
    else if (shape == QLatin1String("IDENTITY"))
        a.monochrome1 = false;

    const dicom::DefaultVoi voi = dicom::ReadDefaultVoi(item);
    a.voiFunction = voi.function;
    if (voi.window)
        a.fileWindow = Window{voi.window->centre, voi.window->width};
    a.voiLut = voi.lut;
    return a;
}

Window DefaultWindowOf(const DisplayAttributes &attributes, std::optional<std::pair<double, double>> pixelRange)
{
    if (attributes.fileWindow)
        return *attributes.fileWindow;
    if (attributes.voiLut) {
        const double first = attributes.voiLut->FirstMapped();
        const int entries = attributes.voiLut->EntryCount();
        // The table's input range: first 0 with 4096 entries gives level 2048, width 4096.
        return Window{first + entries / 2.0, double(entries)};
    }
    if (!pixelRange)
        return attributes.storedRangeWindow();
    const dicom::VoiWindow range = dicom::PixelRangeWindow(pixelRange->first, pixelRange->second);
    return Window{range.centre, range.width};
}

std::shared_ptr<const dicom::VoiLut> DefaultLutOf(const DisplayAttributes &attributes)
{
    // Null whenever a file window exists, matching the window-first order of DefaultWindowOf.
    return attributes.fileWindow ? nullptr : attributes.voiLut;
}

} // namespace viewer
