#pragma once

// The window lookup table: modality values to grey levels, as the reader
// windows an image. A negative width shows the image inverted; MONOCHROME1
// images are shown inverted as well, so both together show plainly.

#include "DisplayAttributes.h"

#include <QtGlobal>

#include <vector>

namespace viewer {

class DecodedImage;

struct WindowParameters
{
    double level = 0.0;
    double width = 1.0;           // negative: inverted
    VoiFunction function = VoiFunction::Linear;
    bool monochrome1 = false;

    bool operator==(const WindowParameters &) const = default;
};

// A width between -1 and 1 would divide by (almost) zero; such a width counts
// as 1 with its sign kept (0 counts as +1).
double EffectiveWindowWidth(double width);

// Grey level 0..255 of one modality value.
quint8 WindowGrey(double value, const WindowParameters &window);

// One opaque RGB32 grey pixel per code of `image` (QImage::Format_RGB32).
void BuildWindowLut(const DecodedImage &image, const WindowParameters &window, std::vector<quint32> &lut);

inline quint32 GreyPixel(quint8 grey)
{
    return 0xFF000000u | (quint32(grey) << 16) | (quint32(grey) << 8) | quint32(grey);
}

} // namespace viewer
