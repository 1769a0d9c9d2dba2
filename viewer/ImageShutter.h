#pragma once

// The display shutter of an image: what of the image is shown, a rectangle
// or a circle in image columns and rows; everything outside it is black.
// The shutter lives in the shown image's own attributes (Shutter Shape and
// its edges, or its centre and radius), so whatever carries the attributes
// (a display copy, a saved state) carries the shutter too.

#include "ViewerLabel.h"

#include <QRectF>

#include <optional>

class QPainter;

namespace viewer {

class DisplayGeometry;
class ViewerImage;

struct ImageShutter
{
    enum class Shape { Rectangular, Circular };
    Shape shape = Shape::Rectangular;
    // Rectangular: the edges (left, right columns; upper, lower rows).
    int left = 0;
    int right = 0;
    int upper = 0;
    int lower = 0;
    // Circular: the centre (row, column) and the radius.
    double centreRow = 0.0;
    double centreColumn = 0.0;
    int radius = 0;
    // The grey a presentation state gives the covered part (Shutter
    // Presentation Value, 0 to 65535); the screen shows it black.
    int presentationValue = 0;

    bool operator==(const ImageShutter &) const = default;
};

// A shape with its left, top, width and height in image pixels, normalised
// (width and height not negative) and each rounded to a whole number with
// halves to the even neighbour.
struct ShutterBox
{
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};
ShutterBox NormalisedBox(double left, double top, double width, double height);

// The shutter a finished drawing (an ellipse or rectangle label tied to the
// image) stands for; nullopt for any other kind of label.
std::optional<ImageShutter> ShutterFromLabel(const ViewerLabel &tiedLabel);

// Writes the shutter into the image's attributes and redraws it. The
// attributes of the other shape that are present stay (they are ignored
// while the shape says otherwise). Throws AppError.
void WriteShutter(ViewerImage &image, const ImageShutter &shutter);
// Removes every shutter attribute and redraws. Throws AppError.
void RemoveShutter(ViewerImage &image);
// The image's shutter, nullopt when it has none (or an unreadable one).
std::optional<ImageShutter> ShutterOf(const ViewerImage &image);

// Blackens what lies outside the image's shutter in its cell.
void PaintShutter(QPainter &painter, const ViewerImage &image, const DisplayGeometry &geometry, const QRectF &cell);

} // namespace viewer
