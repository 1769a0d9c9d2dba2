#include "WindowLut.h"

#include "DecodedImage.h"

#include <algorithm>
#include <cmath>

namespace viewer {

double EffectiveWindowWidth(double width)
{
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
    return dicom::WindowFraction(value, dicom::VoiWindow{window.level, std::abs(EffectiveWindowWidth(window.width))},
                                 window.function);
}

bool WindowInverts(const WindowParameters &window)
{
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

void BuildWindowBridges(const DecodedImage &image, const WindowParameters &window, const std::vector<quint32> &lut,
                        std::vector<quint32> &bridges)
{
    bridges.assign(lut.size(), 0u);
    // Window functions are monotonic, so equal greys at both ends hold all
    // the way between. A lookup table is a straight line between entries:
    // monotonic between two codes only when its entries fall on codes.
    if (window.voiLut) {
        const double base = image.ValueOfCode(0);
        const double step = image.ValueOfCode(1) - base;
        const double offset = base - window.voiLut->FirstMapped();
        if (std::abs(step) != 1.0 || offset != std::floor(offset))
            return;
    }
    for (size_t code = 0; code + 1 < lut.size(); ++code)
        if (lut[code] == lut[code + 1])
            bridges[code] = lut[code];
}

} // namespace viewer
