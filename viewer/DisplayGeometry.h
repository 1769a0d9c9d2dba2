#pragma once

// Where the pixels of an image land in its cell.
//
// Order of the operations, image to cell:
//   1. mirrors, in the image's own axes: flip bit 1 mirrors left-right
//      (column x becomes columns - x), flip bit 2 mirrors top-bottom
//      (row y becomes rows - y);
//   2. rotation: r quarter turns counter-clockwise, r = 0..3
//      (for r = 1 the image's right edge becomes the top edge);
//   3. zoom: screen pixels per image pixel;
//   4. scroll: the zoomed picture is moved by (scroll x, scroll y) against the
//      cell's top-left corner, that is the picture point (scroll x, scroll y)
//      sits at the cell's corner.
// "Display" coordinates are those after steps 1 and 2, in image pixels; cell
// coordinates are screen pixels from the cell's top-left corner. Coordinates
// are continuous: pixel (c, r) covers [c, c + 1) x [r, r + 1).

#include <QPointF>
#include <QSize>
#include <QSizeF>

#include <QtGlobal>

namespace viewer {

class DisplayGeometry
{
public:
    DisplayGeometry() = default;
    DisplayGeometry(int columns, int rows, int flip, int rotation, double zoom, double scrollX, double scrollY);

    int columns() const { return m_columns; }
    int rows() const { return m_rows; }
    int flip() const { return m_flip; }
    int rotation() const { return m_rotation; }
    double zoom() const { return m_zoom; }
    double scrollX() const { return m_scrollX; }
    double scrollY() const { return m_scrollY; }

    bool operator==(const DisplayGeometry &) const = default;

    // The same view for a screen with `factor` device pixels per pixel.
    DisplayGeometry scaled(double factor) const
    {
        return DisplayGeometry(m_columns, m_rows, m_flip, m_rotation, m_zoom * factor, m_scrollX * factor,
                               m_scrollY * factor);
    }

    // Size after mirrors and rotation, unzoomed (rows x columns when turned).
    QSize displaySize() const;

    QPointF imageToDisplay(QPointF p) const;
    QPointF displayToImage(QPointF p) const;
    QPointF imageToCell(QPointF p) const;
    QPointF cellToImage(QPointF p) const;

    // The image pixel shown at display pixel (u, v) (both whole, inside).
    void displayPixelToImagePixel(int u, int v, int &column, int &row) const;

    // The zoom and scroll that fit the whole picture into a cell, centred.
    static double fitZoom(int columns, int rows, int rotation, QSize cell);
    static QPointF fitScroll(int columns, int rows, int rotation, QSize cell);

private:
    int m_columns = 0;
    int m_rows = 0;
    int m_flip = 0;
    int m_rotation = 0;
    double m_zoom = 1.0;
    double m_scrollX = 0.0;
    double m_scrollY = 0.0;
};

} // namespace viewer
