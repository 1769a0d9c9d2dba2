/*
 * Maps points between image, display (mirrored and rotated) and cell coordinates, and computes the
 * zoom and scroll that fit a picture into a cell. The continuous mappings reflect about the edges
 * (columns - x), while displayPixelToImagePixel works on whole pixel indices and reflects about
 * the last index (columns - 1 - x).
 */
#include "DisplayGeometry.h"

#include <algorithm>

namespace viewer {

DisplayGeometry::DisplayGeometry(int columns, int rows, int flip, int rotation, double zoom, double scrollX,
                                 double scrollY)
    : m_columns(columns), m_rows(rows), m_flip(flip & 3), m_rotation(((rotation % 4) + 4) % 4),
      m_zoom(zoom > 0.0 ? zoom : 1.0), m_scrollX(scrollX), m_scrollY(scrollY)
{
}

QSize DisplayGeometry::displaySize() const
{
    return (m_rotation & 1) ? QSize(m_rows, m_columns) : QSize(m_columns, m_rows);
}

QPointF DisplayGeometry::imageToDisplay(QPointF p) const
{
    double x = p.x();
    double y = p.y();
    if (m_flip & 1)
        x = m_columns - x;
    if (m_flip & 2)
        y = m_rows - y;
    switch (m_rotation) {
    // A point on the right edge (x = columns) lands at display y = 0, the top edge.
    case 1: return QPointF(y, m_columns - x);
    case 2: return QPointF(m_columns - x, m_rows - y);
    case 3: return QPointF(m_rows - y, x);
    default: return QPointF(x, y);
    }
}

QPointF DisplayGeometry::displayToImage(QPointF p) const
{
    // The inverse runs in reverse order: undo the rotation first, then the mirrors, each of which
    // is its own inverse.
    double x = 0.0;
    double y = 0.0;
    switch (m_rotation) {
    case 1: x = m_columns - p.y(); y = p.x(); break;
    case 2: x = m_columns - p.x(); y = m_rows - p.y(); break;
    case 3: x = p.y(); y = m_rows - p.x(); break;
    default: x = p.x(); y = p.y(); break;
    }
    if (m_flip & 1)
        x = m_columns - x;
    if (m_flip & 2)
        y = m_rows - y;
    return QPointF(x, y);
}

QPointF DisplayGeometry::imageToCell(QPointF p) const
{
    const QPointF d = imageToDisplay(p);
    return QPointF(d.x() * m_zoom - m_scrollX, d.y() * m_zoom - m_scrollY);
}

QPointF DisplayGeometry::cellToImage(QPointF p) const
{
    return displayToImage(QPointF((p.x() + m_scrollX) / m_zoom, (p.y() + m_scrollY) / m_zoom));
}

void DisplayGeometry::displayPixelToImagePixel(int u, int v, int &column, int &row) const
{
    int x = 0;
    int y = 0;
    switch (m_rotation) {
    // Indices, not edges: with 4 columns and rotation 2, u = 0 gives column 3.
    case 1: x = m_columns - 1 - v; y = u; break;
    case 2: x = m_columns - 1 - u; y = m_rows - 1 - v; break;
    case 3: x = v; y = m_rows - 1 - u; break;
    default: x = u; y = v; break;
    }
    if (m_flip & 1)
        x = m_columns - 1 - x;
    if (m_flip & 2)
        y = m_rows - 1 - y;
    column = x;
    row = y;
}

double DisplayGeometry::fitZoom(int columns, int rows, int rotation, QSize cell)
{
    if (columns <= 0 || rows <= 0 || cell.width() <= 0 || cell.height() <= 0)
        return 1.0;
    const bool turned = (((rotation % 4) + 4) % 4) & 1;
    const double w = turned ? rows : columns;
    const double h = turned ? columns : rows;
    // The smaller ratio makes both sides fit: a 512 x 256 image in a 400 x 400 cell gets
    // min(0.78125, 1.5625) = 0.78125.
    return std::min(cell.width() / w, cell.height() / h);
}

QPointF DisplayGeometry::fitScroll(int columns, int rows, int rotation, QSize cell)
{
    const double z = fitZoom(columns, rows, rotation, cell);
    const bool turned = (((rotation % 4) + 4) % 4) & 1;
    const double w = (turned ? rows : columns) * z;
    const double h = (turned ? columns : rows) * z;
    // A picture smaller than the cell gets a negative scroll: 400 x 200 in a 400 x 400 cell gives
    // (0, -100), moving it 100 pixels down to centre it.
    return QPointF((w - cell.width()) / 2.0, (h - cell.height()) / 2.0);
}

} // namespace viewer
