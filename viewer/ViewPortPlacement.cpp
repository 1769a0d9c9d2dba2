/*
 * Computes a view port's scroll so the zoomed image is centred vertically in its cell; side code 6
 * puts its right edge on the cell's right edge.
 */
#include "ViewPortPlacement.h"

namespace viewer {

QPointF ViewPortScroll(int columns, int rows, int sideCode, double zoom, double keptScrollX, QSize cell)
{
    // Example: 800 rows at zoom 0.5 in a 300-pixel-high cell give y = 200 − 150 = 50; 1000 columns
    // in a 400-wide cell give x = 500 − 400 = 100 for side 6.
    const double y = zoom * rows / 2.0 - cell.height() / 2.0;
    const double x = sideCode == 6 ? zoom * columns - cell.width() : keptScrollX;
    return QPointF(x, y);
}

} // namespace viewer
