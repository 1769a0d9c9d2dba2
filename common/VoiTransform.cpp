/*
 * Turns modality values into display fractions 0..1 through a window function or a VOI lookup
 * table, and reads a data set's default choice between them. ReadDefaultVoi takes the item's first
 * window when it is usable. Otherwise it reads the first VOI LUT Sequence item through
 * VoiLut::Read, which scales each entry by the largest value of its bits. Fraction then
 * interpolates between entries. A DefaultVoi with neither leaves the pixel range to the caller,
 * for which PixelRangeWindow builds the window.
 */
#include "VoiTransform.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QString>

#include <algorithm>
#include <cmath>

namespace dicom {

VoiWindow PixelRangeWindow(double low, double high)
{
    if (low > high)
        std::swap(low, high);
    // Low 0 and high 4095 give centre 2048 and width 4096; the linear function then maps 0 to 0
    // and 4095 to 1. A flat range (100, 100) gives width 1, a threshold at 100.
    return VoiWindow{(low + high + 1.0) / 2.0, std::max(1.0, high - low + 1.0)};
}

double WindowFraction(double value, const VoiWindow &window, VoiFunction function)
{
    const double c = window.centre;
    const double w = std::max(1.0, window.width);
    switch (function) {
    case VoiFunction::Sigmoid:
        return 1.0 / (1.0 + std::exp(-4.0 * (value - c) / w));
    case VoiFunction::LinearExact:
        // Centre c gives 0.5, while c - w/2 gives 0 and c + w/2 gives 1.
        return (value - c) / w + 0.5;
    case VoiFunction::Linear:
        break;
    }
    // The DICOM linear function: values up to c - 0.5 - (w - 1) / 2 are black,
    // values above c - 0.5 + (w - 1) / 2 white, a straight line between.
    if (w == 1.0)
        return value <= c - 0.5 ? 0.0 : 1.0;
    // With centre 40 and width 400, -160 gives 0 and 239 gives 1.
    return (value - (c - 0.5)) / (w - 1.0) + 0.5;
}

namespace {

// Reads one LUT Descriptor value whether it is stored as US or SS, and reinterprets its 16 bits as
// asked: 0xFC18 read as signed is -1000.
std::optional<long> descriptorValue(DcmItem *item, unsigned long position, bool asSigned)
{
    Uint16 unsignedValue = 0;
    if (item->findAndGetUint16(DCM_LUTDescriptor, unsignedValue, position).good())
        return asSigned ? long(Sint16(unsignedValue)) : long(unsignedValue);
    Sint16 signedValue = 0;
    if (item->findAndGetSint16(DCM_LUTDescriptor, signedValue, position).good())
        return asSigned ? long(signedValue) : long(Uint16(signedValue));
    return std::nullopt;
}

} // namespace

std::optional<VoiLut> VoiLut::Read(DcmItem *item, bool signedInput)
{
    if (!item)
        return std::nullopt;
    const auto entries = descriptorValue(item, 0, false);
    const auto first = descriptorValue(item, 1, signedInput);
    const auto bits = descriptorValue(item, 2, false);
    if (!entries || !first || !bits)
        return std::nullopt;
    // A descriptor count of 0 stands for 65536 entries.
    const size_t count = *entries == 0 ? 65536u : size_t(*entries);
    const Uint16 *words = nullptr;
    unsigned long wordCount = 0;
    if (item->findAndGetUint16Array(DCM_LUTData, words, &wordCount).bad() || !words)
        return std::nullopt;
    std::vector<quint32> values(count);
    // One entry per word; failing that, entries of up to 8 bits packed two per word; data shorter
    // than both is rejected.
    if (wordCount >= count) {
        for (size_t i = 0; i < count; ++i)
            values[i] = words[i];
    } else if (*bits <= 8 && wordCount * 2 >= count) {
        // Eight-bit entries packed two to a word, the first in the low byte.
        for (size_t i = 0; i < count; ++i)
            values[i] = (words[i / 2] >> (i % 2 ? 8 : 0)) & 0xFFu;
    } else {
        return std::nullopt;
    }
    // A descriptor that understates its bits (12 given, 16 used) is taken
    // at the bits its entries need.
    int entryBits = int(std::clamp<long>(*bits, 1, 16));
    const quint32 largest = *std::max_element(values.begin(), values.end());
    while (entryBits < 16 && largest > (1u << entryBits) - 1u)
        ++entryBits;
    const double top = double((1u << entryBits) - 1u);

    VoiLut lut;
    lut.m_first = double(*first);
    lut.m_fractions.resize(count);
    for (size_t i = 0; i < count; ++i)
        lut.m_fractions[i] = values[i] / top;
    return lut;
}

double VoiLut::Fraction(double value) const
{
    if (m_fractions.empty())
        return 0.0;
    const double position = value - m_first;
    // Also true for NaN, which therefore gets the first entry.
    if (!(position > 0.0))
        return m_fractions.front();
    const double last = double(m_fractions.size() - 1);
    if (position >= last)
        return m_fractions.back();
    const auto index = size_t(position);
    const double t = position - double(index);
    // With a first mapped value of 100 and entries 0 and 0.5, value 100.5 gives 0.25.
    return m_fractions[index] + t * (m_fractions[index + 1] - m_fractions[index]);
}

namespace {

QString textOf(DcmItem *item, const DcmTagKey &tag)
{
    OFString value;
    if (item->findAndGetOFString(tag, value, 0).bad())
        return QString();
    // Trimmed and uppercased, so " sigmoid" still matches.
    return QString::fromLatin1(value.c_str()).trimmed().toUpper();
}

} // namespace

DefaultVoi ReadDefaultVoi(DcmItem *item)
{
    DefaultVoi voi;
    if (!item)
        return voi;
    // A missing or unknown function leaves Linear.
    const QString function = textOf(item, DCM_VOILUTFunction);
    if (function == QLatin1String("SIGMOID"))
        voi.function = VoiFunction::Sigmoid;
    else if (function == QLatin1String("LINEAR_EXACT"))
        voi.function = VoiFunction::LinearExact;

    Float64 centre = 0.0, width = 0.0;
    // Both first values must read and be finite, with a width of at least 1 for Linear and above 0
    // otherwise; an accepted window skips the lookup table.
    if (item->findAndGetFloat64(DCM_WindowCenter, centre, 0).good()
        && item->findAndGetFloat64(DCM_WindowWidth, width, 0).good() && std::isfinite(centre) && std::isfinite(width)
        && (voi.function == VoiFunction::Linear ? width >= 1.0 : width > 0.0)) {
        voi.window = VoiWindow{centre, width};
        return voi;
    }
    DcmSequenceOfItems *sequence = nullptr;
    if (item->findAndGetSequence(DCM_VOILUTSequence, sequence).good() && sequence && sequence->card() > 0) {
        Uint16 representation = 0;
        // Pixel Representation 1 makes the descriptor's first mapped value signed; without the tag
        // it stays unsigned.
        item->findAndGetUint16(DCM_PixelRepresentation, representation);
        if (auto lut = VoiLut::Read(sequence->getItem(0), representation == 1))
            voi.lut = std::make_shared<const VoiLut>(std::move(*lut));
    }
    return voi;
}

} // namespace dicom
