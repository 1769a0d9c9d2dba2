#pragma once

// Small DICOM images whose every pixel the test chooses.

#include "DecodedImage.h"

#include <QString>

#include <memory>
#include <vector>

class DcmFileFormat;

namespace testimages {

enum class Encoding {
    Uncompressed,      // explicit VR little endian, pixel data last
    ImplicitVr,        // implicit VR little endian
    TrailingPadding,   // explicit VR, an element after the pixel data
    JpegLossless,
    JpegLs,
    Rle,
    DamagedJpeg2000    // claims JPEG 2000, with a fragment no decoder reads
};

struct Spec
{
    int columns = 4;
    int rows = 3;
    std::vector<int> values;   // stored values, row by row (default 0, 1, 2, ...)
    int bitsAllocated = 16;
    int bitsStored = 12;
    bool signedPixels = false;
    QString photometric = QStringLiteral("MONOCHROME2");
    double slope = 1.0;
    double intercept = 0.0;
    bool rescale = false;
    bool window = false;
    double windowCentre = 0.0;
    double windowWidth = 0.0;
    QString voiFunction;        // empty: none
    // A VOI LUT Sequence of one table when not empty: entries, the first
    // value mapped and the bits of an entry.
    std::vector<int> voiLut;
    int voiLutFirst = 0;
    int voiLutBits = 16;
    QString laterality;         // empty: none
};

std::unique_ptr<DcmFileFormat> Make(const Spec &spec);
// Writes the image into `path` with `encoding`. DamagedJpeg2000 writes a
// file that claims JPEG 2000 with a made-up fragment.
void Write(const Spec &spec, const QString &path, Encoding encoding = Encoding::Uncompressed);

// Codes of a decoded image, row by row.
std::vector<quint16> CodesOf(const viewer::DecodedImage &image);

// A decoded image of the given codes (modality value = code).
std::shared_ptr<const viewer::DecodedImage> Codes(int columns, int rows, std::vector<quint16> codes);

} // namespace testimages
