/*
 * Maps modality values to grey levels, either through a level and width window or through a VOI
 * lookup table, and builds the per-code grey table used in drawing. BuildWindowSteps refines that
 * table for values between codes, relying on the table from BuildWindowLut.
 */
#include "WindowLut.h"

#include "DecodedImage.h"

#include <algorithm>
#include <cmath>

namespace viewer {

double EffectiveWindowWidth(double width)
{
    // Worked example: NaN or infinity gives 1, -0.5 gives -1, and 0 gives +1 because 0 is not
    // below 0.
    if (!std::isfinite(width))
        return 1.0;
    if (std::abs(width) < 1.0)
        return width < 0.0 ? -1.0 : 1.0;
    return width;
}

double WindowShare(double value, const WindowParameters &window)
{
    if (window.voiLut)
        return window.voiLut->Fraction(value);
    // The share uses the absolute width; inversion is applied separately by WindowInverts.
    return dicom::WindowFraction(value, dicom::VoiWindow{window.level, std::abs(EffectiveWindowWidth(window.width))},
                                 window.function);
}

bool WindowInverts(const WindowParameters &window)
{
    // The two inversions cancel: a width of -400 on a MONOCHROME1 image gives false.
    return (EffectiveWindowWidth(window.width) < 0.0) != window.monochrome1;
}

quint8 WindowGrey(double value, const WindowParameters &window)
{
    return dicom::GreyOfFraction(WindowShare(value, window), WindowInverts(window));
}

void BuildWindowLut(const DecodedImage &image, const WindowParameters &window, std::vector<quint32> &lut)
{
    const int n = image.CodeCount();
    lut.resize(size_t(n));
    for (int code = 0; code < n; ++code)
        lut[size_t(code)] = GreyPixel(WindowGrey(image.ValueOfCode(code), window));
}

void BuildWindowSteps(const DecodedImage &image, const WindowParameters &window, const std::vector<quint32> &lut,
                      std::vector<quint32> &steps)
{
    static_assert(kWindowSteps == 16, "WindowStepIndex takes the top four fraction bits");
    // Zero marks a part whose greys differ; it never clashes with a real pixel because GreyPixel
    // always sets the alpha byte to 0xFF.
    steps.assign(lut.size() * kWindowSteps, 0u);
    // Window functions are monotonic, so equal greys at both ends of a part
    // hold all the way between. A lookup table is a straight line between
    // entries: monotonic between two codes only when its entries fall on
    // codes; otherwise every value between codes goes to the table itself.
    if (window.voiLut) {
        const double base = image.ValueOfCode(0);
        const double step = image.ValueOfCode(1) - base;
        const double offset = base - window.voiLut->FirstMapped();
        // Worked example: codes 2 apart, or a first code at 0.5 above the table's first mapped
        // value, leave every part at 0.
        if (std::abs(step) != 1.0 || offset != std::floor(offset))
            return;
    }
    const bool inverted = WindowInverts(window);
    std::vector<quint32> ends(kWindowSteps + 1);
    // The last code has no following code, so its parts stay 0.
    for (size_t code = 0; code + 1 < lut.size(); ++code) {
        quint32 *parts = steps.data() + code * kWindowSteps;
        if (lut[code] == lut[code + 1]) {
            std::fill(parts, parts + kWindowSteps, lut[code]);
            continue;
        }
        ends.front() = lut[code];
        ends.back() = lut[code + 1];
        for (int k = 1; k < kWindowSteps; ++k)
            ends[size_t(k)] = GreyPixel(dicom::GreyOfFraction(
                WindowShare(image.ValueOfCode(double(code) + double(k) / kWindowSteps), window), inverted));
        for (int k = 0; k < kWindowSteps; ++k)
            if (ends[size_t(k)] == ends[size_t(k) + 1])
                parts[k] = ends[size_t(k)];
    }
}

} // namespace viewer
