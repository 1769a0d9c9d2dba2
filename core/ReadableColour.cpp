/*
 * Measures the contrast between two colours and chooses a text colour that can be read on a given
 * background.
 */
#include "ReadableColour.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kReadableRatio = 4.5;

double linear(double channel)
{
    // Undoes the sRGB gamma curve, turning a 0–1 channel into linear light before it is weighted.
    return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double relativeLuminance(const QColor &colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

} // namespace

double ContrastRatio(const QColor &a, const QColor &b)
{
    const double first = relativeLuminance(a), second = relativeLuminance(b);
    // The 0.05 keeps the ratio finite for black: black against white gives 1.05 / 0.05 = 21.
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

QColor ReadableTextColour(const QColor &background, const QColor &preferred)
{
    if (ContrastRatio(background, preferred) >= kReadableRatio)
        return preferred;
    const QColor black(Qt::black), white(Qt::white);
    // On a tie black is chosen.
    return ContrastRatio(background, black) >= ContrastRatio(background, white) ? black : white;
}
