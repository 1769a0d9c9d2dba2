#pragma once

// Where a view port's zoom puts an image in its cell: centred from top to
// bottom, and an image of a right breast (side code 6) with its right edge on
// the cell's right edge, so the breast lies against the chest wall side of
// the screen. Computed from the image's own cell, so it holds for a screen of
// several rows and columns as for a screen of one cell.

#include <QPointF>
#include <QSize>

namespace viewer {

// The scroll (x, y) for an image of `columns` x `rows` pixels shown at `zoom`
// in a cell of `cell` pixels; `keptScrollX` is the horizontal scroll of an
// image of any other side code.
QPointF ViewPortScroll(int columns, int rows, int sideCode, double zoom, double keptScrollX, QSize cell);

} // namespace viewer
