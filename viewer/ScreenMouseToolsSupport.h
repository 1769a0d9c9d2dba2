#pragma once

// Helpers shared by the files of ScreenMouseTools.

#include "DicomViewer.h"
#include "MouseToolMath.h"
#include "ViewerImage.h"
#include "ViewerLabel.h"

#include <MouseTools.h>

#include <QRectF>

namespace screentools {

using viewer::DicomViewer;
using viewer::ViewerImage;
using viewer::ViewerLabel;

inline bool isShutterTool(int tool)
{
    return tool == MouseTool::CircularShutter || tool == MouseTool::RectangularShutter;
}

inline bool isShapeTool(int tool)
{
    return tool == MouseTool::EllipseRegion || tool == MouseTool::RectangleRegion || tool == MouseTool::Distance
           || isShutterTool(tool);
}

inline bool isLabelTool(int tool)
{
    return tool == MouseTool::TextNote || isShapeTool(tool);
}

inline viewer::LabelBox boxOf(const ViewerLabel &label)
{
    return {label.Left(), label.Top(), label.Width(), label.Height()};
}

inline void setBox(ViewerLabel &label, const viewer::LabelBox &box)
{
    label.SetLeft(box.left);
    label.SetTop(box.top);
    label.SetWidth(box.width);
    label.SetHeight(box.height);
}

// A label drawn in viewer pixels becomes a label of the image at `position`
// (image columns and rows).
inline void tieToImage(const DicomViewer &view, int position, ViewerLabel &label)
{
    const QPointF cell = view.ViewerToCell(QPointF(label.Left(), label.Top()), position);
    label.SetLeft(cell.x());
    label.SetTop(cell.y());
    view.TieLabel(position, label);
}

// The part of the viewer where `image` shows pixels: the image within its cell.
inline QRectF shownArea(const DicomViewer &view, const ViewerImage &image)
{
    const int position = view.PositionOf(&image);
    if (position == 0)
        return QRectF();
    const QRectF picture = QRectF(view.ImageToViewer(QPointF(0.0, 0.0), position),
                                  view.ImageToViewer(QPointF(image.Columns(), image.Rows()), position))
                               .normalized();
    return picture & QRectF(view.ImageRect(position));
}

} // namespace screentools
