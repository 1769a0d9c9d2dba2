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

namespace {

// 0..1 before rounding, without inversion.
double windowFraction(double x, double c, double w, VoiFunction function)
{
    switch (function) {
    case VoiFunction::Sigmoid:
        return 1.0 / (1.0 + std::exp(-4.0 * (x - c) / w));
    case VoiFunction::LinearExact:
        return std::clamp((x - c) / w + 0.5, 0.0, 1.0);
    case VoiFunction::Linear:
        break;
    }
    // The DICOM linear function: values up to c - 0.5 - (w - 1) / 2 are black,
    // values above c - 0.5 + (w - 1) / 2 white. A width of 1 is a threshold.
    if (x <= c - 0.5 - (w - 1.0) / 2.0)
        return 0.0;
    if (x > c - 0.5 + (w - 1.0) / 2.0)
        return 1.0;
    return (x - (c - 0.5)) / (w - 1.0) + 0.5;
}

} // namespace

quint8 WindowGrey(double value, const WindowParameters &window)
{
    const double signedWidth = EffectiveWindowWidth(window.width);
    const double w = std::abs(signedWidth);
    double y = windowFraction(value, window.level, w, window.function);
    bool invert = signedWidth < 0.0;
    if (window.monochrome1)
        invert = !invert;
    if (invert)
        y = 1.0 - y;
    return quint8(std::lround(std::clamp(y, 0.0, 1.0) * 255.0));
}

void BuildWindowLut(const DecodedImage &image, const WindowParameters &window, std::vector<quint32> &lut)
{
    const int n = image.CodeCount();
    lut.resize(size_t(n));
    for (int code = 0; code < n; ++code)
        lut[size_t(code)] = GreyPixel(WindowGrey(image.ValueOfCode(code), window));
}

} // namespace viewer
