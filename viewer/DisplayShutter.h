#pragma once

// The display shutter of an image: what of the image is shown, a rectangle
// or a circle in image columns and rows; the part outside it is covered.
// The one shutter of the viewer: drawn with a shutter tool, kept in the shown
// image's own attributes (see ImageShutter.h), and saved in and read from a
// presentation state.

#include <QString>

#include <optional>

class DcmItem;

namespace viewer {

struct DisplayShutter
{
    enum class Shape { Rectangular, Circular };

    Shape shape = Shape::Rectangular;
    // Rectangular: the edges (right = left + width, bottom = top + height).
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    // Circular: the centre and the radius. A drawn circle's centre may lie
    // on a half pixel; a presentation state holds whole numbers (Whole()).
    double centreRow = 0.0;
    double centreColumn = 0.0;
    int radius = 0;
    // The grey outside the shutter, 0 (black) to 65535 (white); the screen
    // shows it black.
    int presentationValue = 0;

    bool operator==(const DisplayShutter &) const = default;

    // The shutter of a rectangle drawn on the image (in any direction): its
    // left, top, width and height each go to the nearest whole number,
    // halves to the even one; right = left + width, bottom = top + height.
    static DisplayShutter FromRectangle(double left, double top, double width, double height);
    // The circle of an ellipse drawn on the image: the centre of its box
    // (rounded as above; a half stays), and half its larger side plus a
    // half as a whole number (halves to the even one).
    static DisplayShutter FromEllipse(double left, double top, double width, double height);
    // The same shutter in whole columns and rows, as a presentation state
    // holds it: a centre on a half goes to the even neighbour.
    DisplayShutter Whole() const;
};

// Writes the shutter's attributes (0018,1600)-(0018,1612) in whole numbers
// and its Shutter Presentation Value (0018,1622) into a presentation state.
void WriteDisplayShutter(DcmItem &item, const DisplayShutter &shutter);
// The rectangular or circular shutter of `item` (a presentation state or an
// image's attributes); nullopt when it has none or its values do not read. `problem` receives why a shutter was not taken.
std::optional<DisplayShutter> ReadDisplayShutter(DcmItem &item, QString *problem = nullptr);

} // namespace viewer
