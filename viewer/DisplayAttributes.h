#pragma once

// The attributes of an image that decide how its pixels become grey levels:
// size, stored bits, modality rescale, photometric interpretation and the
// default display of the file (its first window, else its first VOI lookup
// table). Read from the attributes alone, so a viewer knows an image's size
// and default display before its pixels are decoded.

#include "VoiTransform.h"

#include <QString>

#include <memory>
#include <optional>

class DcmItem;

namespace viewer {

// How a window maps values to grey levels (VOI LUT Function).
using VoiFunction = dicom::VoiFunction;

struct Window
{
    double level = 0.0;
    double width = 1.0;
};

struct DisplayAttributes
{
    int columns = 0;
    int rows = 0;
    int samplesPerPixel = 1;
    int bitsAllocated = 16;
    int bitsStored = 16;
    int highBit = 15;
    bool signedPixels = false;
    double rescaleSlope = 1.0;
    double rescaleIntercept = 0.0;
    bool hasModalityLut = false;      // Modality LUT Sequence present
    QString photometric;              // "MONOCHROME2", "MONOCHROME1", "RGB", ...
    bool monochrome1 = false;         // high values shown dark (MONOCHROME1, or
                                      // Presentation LUT Shape INVERSE)
    VoiFunction voiFunction = VoiFunction::Linear;
    std::optional<Window> fileWindow; // first window of the file
    // The file's first VOI lookup table, shown when it has no window.
    std::shared_ptr<const dicom::VoiLut> voiLut;

    bool isMonochrome() const;
    // The window when the file gives none and the pixel range is not known
    // yet: the whole range the stored bits can hold, after rescale.
    Window storedRangeWindow() const;
};

DisplayAttributes ReadDisplayAttributes(DcmItem *item);

// The window values of an image's default display: its first window, else
// the input range of its VOI lookup table, else the range of its pixel
// values (lowest, highest modality value) when known, else the stored range.
Window DefaultWindowOf(const DisplayAttributes &attributes, std::optional<std::pair<double, double>> pixelRange);
// The VOI lookup table the default display shows, null for a window.
std::shared_ptr<const dicom::VoiLut> DefaultLutOf(const DisplayAttributes &attributes);

} // namespace viewer
