#pragma once

// A display shutter of an image: the part outside it is covered in the
// shutter's grey. Positions are whole image columns and rows, as a label
// tied to the image places them, so that they can go into the integer
// shutter attributes of a presentation state unchanged.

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
    // Circular: the centre and the radius.
    int centreColumn = 0;
    int centreRow = 0;
    int radius = 0;
    // The grey outside the shutter, 0 (black) to 65535 (white).
    int presentationValue = 0;

    bool operator==(const DisplayShutter &) const = default;

    // The shutter of a rectangle drawn on the image; fractions go to the
    // nearest whole number, halves to the even one.
    static DisplayShutter FromRectangle(double left, double top, double width, double height);
    // The circle of an ellipse drawn on the image: its centre and half its
    // larger side, plus a half, as whole numbers (halves to the even one).
    static DisplayShutter FromEllipse(double left, double top, double width, double height);
};

// Writes the shutter's attributes (0018,1600)-(0018,1612) and its
// Shutter Presentation Value (0018,1622) into `item`.
void WriteDisplayShutter(DcmItem &item, const DisplayShutter &shutter);
// The rectangular or circular shutter of `item`; nullopt when it has none or
// its values do not read. `problem` receives why a shutter was not taken.
std::optional<DisplayShutter> ReadDisplayShutter(DcmItem &item, QString *problem = nullptr);

} // namespace viewer
