#pragma once

// Draws the labels of an image over its cell, and tells where a label lies.

#include "DisplayGeometry.h"
#include "ViewerLabel.h"

#include <QRectF>

class QPainter;

namespace viewer {

class ViewerImage;

class LabelPainter
{
public:
    // Room between a cell's side and a text aligned to it (viewer pixels),
    // besides the text's own left offset.
    static constexpr double kTextMargin = 5.0;

    // Draws every visible label of `image` (when its labels are visible) in
    // `cell` (viewer pixels), the image shown with `geometry`.
    static void Paint(QPainter &painter, const ViewerImage &image, const DisplayGeometry &geometry, const QRectF &cell);
    static void PaintLabel(QPainter &painter, const ViewerLabel &label, const DisplayGeometry &geometry,
                           const QRectF &cell);
    // Where the label lies in viewer pixels (its frame; for a text its text box).
    static QRectF Bounds(const ViewerLabel &label, const DisplayGeometry &geometry, const QRectF &cell);
    // A label point in viewer pixels.
    static QPointF Map(const ViewerLabel &label, QPointF point, const DisplayGeometry &geometry, const QRectF &cell);
};

} // namespace viewer
