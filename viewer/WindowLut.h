#pragma once

// The window lookup table: modality values to grey levels, as the reader
// windows an image. A negative width shows the image inverted; MONOCHROME1
// images are shown inverted as well, so both together show plainly. An
// image's default display may be its VOI lookup table instead of a window;
// the sign of the width still inverts it.

#include "DisplayAttributes.h"

#include <QtGlobal>

#include <memory>
#include <vector>

namespace viewer {

class DecodedImage;

struct WindowParameters
{
    double level = 0.0;
    double width = 1.0;           // negative: inverted
    VoiFunction function = VoiFunction::Linear;
    bool monochrome1 = false;
    std::shared_ptr<const dicom::VoiLut> voiLut = nullptr;   // shown instead of level and width

    bool operator==(const WindowParameters &) const = default;
};

// A width between -1 and 1 would divide by (almost) zero; such a width counts
// as 1 with its sign kept (0 counts as +1).
double EffectiveWindowWidth(double width);

// Share of the display range (before clamping) of one modality value.
double WindowShare(double value, const WindowParameters &window);
// Whether the greys of the window come out inverted.
bool WindowInverts(const WindowParameters &window);
// Grey level 0..255 of one modality value.
quint8 WindowGrey(double value, const WindowParameters &window);

// One opaque RGB32 grey pixel per code of `image` (QImage::Format_RGB32).
void BuildWindowLut(const DecodedImage &image, const WindowParameters &window, std::vector<quint32> &lut);
// The window's table for values between two codes c and c + 1 whose greys
// differ (means of codes): kWindowSteps entries per code, one for each equal
// part of the way, the pixel that every value of that part shows, or 0 when
// they do not all show the same grey (then the window function itself
// decides). `lut` is the table of BuildWindowLut.
constexpr int kWindowSteps = 16;
void BuildWindowSteps(const DecodedImage &image, const WindowParameters &window, const std::vector<quint32> &lut,
                      std::vector<quint32> &steps);
// The entry of `steps` for a code with 16 fraction bits.
inline size_t WindowStepIndex(quint32 fixedCode)
{
    return size_t(fixedCode >> 16) * kWindowSteps + ((fixedCode & 0xFFFFu) >> 12);
}

inline quint32 GreyPixel(quint8 grey)
{
    return 0xFF000000u | (quint32(grey) << 16) | (quint32(grey) << 8) | quint32(grey);
}

} // namespace viewer
