#pragma once

// The arithmetic of the viewer's mouse tools, apart from any widget:
// windowing steps, wheel zoom, the magnifier's square, the displacement of
// the pointer in an image's own axes, and reshaping a grabbed label by one of
// its corners.

#include <QPoint>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include "ViewerImage.h"

namespace viewer {

// --- windowing
// Windowing units per pixel for the user's DefaultWindowing (1 High 12,
// 2 Standard 6, 3 Low 2). "User" (0) and any other value keep the step the
// last drag used, and 6 before the first.
int WindowStepFor(int defaultWindowing, int currentStep);

// A windowing drag: width and level from the pointer, by `step` per pixel
// from the values at the press; moving right widens, moving down lowers.
// A width that passes zero goes negative (inverted), never below 1 in size.
class WindowDrag
{
public:
    WindowDrag(double width, double level, int step, QPoint press);
    double Width(QPoint pointer) const;
    double Level(QPoint pointer) const;

private:
    qint32 m_baseX = 0;
    qint32 m_baseY = 0;
    int m_step = 0;
};

// --- wheel zoom (zoom kept within 0.1 and 16)
double WheelStep(bool coarse);
double WheelZoom(double zoom, double step, int delta);

// --- magnifier
// Half the side of the magnifier's square: 145, 125 or 105 pixels for the
// user's MagnifierSize 0 (Large), 1 (Medium), 2 (Small).
int MagnifierHalf(int magnifierSize);
// The magnifier's square of 2 x half pixels centred on the pointer, as a
// cell in thousandths of a viewer of `viewer` pixels (the nearest ones).
CellRect MagnifierCell(QPoint pointer, int half, QSize viewer);

// --- pointer displacement in an image's own axes
// (DX, DY) since the press turned into the image's axes by its rotation
// (0..3) and flip bits; other values leave `previous`.
QPoint GetOrientationState(int rotation, int flip, QPoint displacement, QPoint previous = QPoint());
// The shown zoom corrected by the Pixel Aspect Ratio: only the axis of the
// larger aspect value is stretched.
double AspectZoomX(const ViewerImage &image);
double AspectZoomY(const ViewerImage &image);

// --- reshaping a grabbed label (image pixels)
struct LabelBox
{
    double left = 0.0;
    double top = 0.0;
    double width = 0.0;
    double height = 0.0;
    bool operator==(const LabelBox &) const = default;
};
// 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left: the corner of
// `box` nearest the pointer (image pixels), a negative width or height
// swapping the sides.
int GrabbedCorner(const LabelBox &box, QPointF pointer);
// An ellipse or rectangle: the grabbed corner follows the pointer.
LabelBox BoxRule(const LabelBox &saved, int corner, double dx, double dy);
// A line or arrow: corners 0 and 1 move its start, 2 and 3 its end.
LabelBox TwoPointRule(const LabelBox &saved, int corner, double dx, double dy);

// --- a new text note
// Where the box of a new note (`box`, viewer pixels) goes for a click at
// `click`: its top-left corner 175 pixels left of the click on an image of
// the right breast (75 right of it on any other), and 150 above it. Where
// the box would stand off `picture` (the part of the viewer showing the
// image), it moves onto it, no further than it must; a box wider or higher
// than the picture starts at its left or top edge.
QPointF NoteBoxPlace(QPointF click, QSizeF box, const QRectF &picture, bool rightBreast);

// --- holding a dragged end point on the image
// `point` moved to the nearest point of `area` when it lies beyond it.
QPointF HeldInside(QPointF point, const QRectF &area);
// `box` with both its corners held inside an image of `columns` x `rows`
// pixels (image coordinates from 0 to columns and rows).
LabelBox HeldInsideImage(const LabelBox &box, int columns, int rows);

} // namespace viewer
