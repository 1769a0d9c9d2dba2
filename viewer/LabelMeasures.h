#pragma once

// Measures of a label over its image: the statistics of the pixels inside an
// ellipse or rectangle, and the length of a line. The label must be tied to
// the image (its coordinates are image columns and rows). Values are modality
// values; sizes are in millimetres when the image gives its pixel spacing
// (Pixel Spacing, else Imager Pixel Spacing), else in pixels.

#include <QString>

#include <optional>

namespace viewer {

class ViewerImage;
class ViewerLabel;

struct RegionStatistics
{
    double area = 0.0;            // of the drawn shape, in unit squared
    double mean = 0.0;
    double standardDeviation = 0.0;   // of the pixels inside (population)
    double minimum = 0.0;
    double maximum = 0.0;
    int pixelCount = 0;           // pixels whose centres lie inside
    QString unit;                 // "mm" or "px"
};

// Row and column spacing in millimetres, nullopt when the image gives none.
std::optional<std::pair<double, double>> PixelSpacing(const ViewerImage &image);
QString SizeUnit(const ViewerImage &image);

// Nullopt for another kind of label, an untied label, or an image whose
// pixels are not decoded.
std::optional<RegionStatistics> MeasureRegion(const ViewerImage &image, const ViewerLabel &label);
// The length of a line or arrow in SizeUnit(image); nullopt for other labels.
std::optional<double> MeasureLength(const ViewerImage &image, const ViewerLabel &label);

} // namespace viewer
