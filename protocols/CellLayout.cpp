/*
 * Computes the twips geometry of a step's cell grid for one, two or four cells, and finds which
 * shown cell a drop point falls in. ComputeCellLayout checks the column-by-row product and hands
 * it to one of three builders. Each builder takes the control size less margins of whole pixels'
 * twips, rounds the common cell size with NearestWhole, and places cells and dividers from that
 * rounded size. CellAtPoint works on targets the caller assembles, apart from any layout result.
 */
#include "CellLayout.h"

#include "AppError.h"

#include <limits>

namespace {

CellLayout OneCell(double w, double h, double px, double py)
{
    CellLayout layout;
    layout.cellCount = 1;
    // One cell keeps a two-pixel margin on every side. With 15 twips per pixel and a 3000 by 2000
    // control, the cell is 2940 by 1940 at (30, 30).
    layout.cellHeight = NearestWhole(h - 4 * py);
    layout.cellWidth = NearestWhole(w - 4 * px);
    layout.cells[0] = {NearestWhole(2 * px), NearestWhole(2 * py), layout.cellWidth,
                       layout.cellHeight};
    return layout;
}

CellLayout TwoCells(double w, double h, double px, double py)
{
    CellLayout layout;
    layout.cellCount = 2;
    layout.cellHeight = NearestWhole(h / 2 - 4 * py);
    layout.cellWidth = NearestWhole(w / 2 - 4 * px);
    // The two cells stand half a cell height below the top.
    const int top = NearestWhole(layout.cellHeight - layout.cellHeight / 2.0);
    layout.cells[0] = {0, top, layout.cellWidth, layout.cellHeight};
    layout.cells[1] = {NearestWhole(5 * px + layout.cellWidth), top, layout.cellWidth,
                       layout.cellHeight};
    // The vertical divider sits in the five-pixel gap between the cells, three pixels past the
    // first cell's right edge, and runs the full control height.
    const double x = 3 * px + layout.cellWidth;
    layout.lineV = {true, x, 0, x, h};
    return layout;
}

CellLayout FourCells(double w, double h, double px, double py)
{
    CellLayout layout;
    layout.cellCount = 4;
    layout.cellHeight = NearestWhole(h / 2 - 4 * py);
    layout.cellWidth = NearestWhole(w / 2 - 4 * px);
    // Unlike the two-cell grid, the top row sits two pixels down.
    const int top = NearestWhole(2 * py);
    layout.cells[0] = {0, top, layout.cellWidth, layout.cellHeight};
    // Cells 1 to 3 follow cell 0's new size.
    const int right = NearestWhole(5 * px + layout.cells[0].width);
    // Measured from 0, not from top. With py 15 and a height of 900, the upper cells span 30 to
    // 930 and the lower row starts at 990.
    const int lower = NearestWhole(6 * py + layout.cells[0].height);
    layout.cells[1] = {right, top, layout.cellWidth, layout.cellHeight};
    layout.cells[2] = {0, lower, layout.cellWidth, layout.cellHeight};
    layout.cells[3] = {right, lower, layout.cellWidth, layout.cellHeight};
    const double x = 3 * px + layout.cellWidth;
    layout.lineV = {true, x, 0, x, h};
    const double y = 3 * py + layout.cellHeight;
    // The horizontal divider starts at x -15, left of the control's edge, and reaches its full
    // width.
    layout.lineH = {true, -15, y, w, y};
    return layout;
}

} // namespace

std::optional<CellLayout> ComputeCellLayout(qint16 columns, qint16 rows, double width,
                                            double height, double twipsPerPixelX,
                                            double twipsPerPixelY)
{
    // Two 16-bit values cannot overflow an int product, so the range test is what raises the
    // error: 200 by 200 is 40000, above 32767, and throws.
    const int product = int(columns) * int(rows);
    if (product < std::numeric_limits<qint16>::min() || product > std::numeric_limits<qint16>::max())
        throw AppError(6, QStringLiteral("Overflow"));
    // Only the product picks the grid: 1 by 4 and 2 by 2 both give the four-cell layout, while 3
    // or 0 give none.
    switch (product) {
    case 1:
        return OneCell(width, height, twipsPerPixelX, twipsPerPixelY);
    case 2:
        return TwoCells(width, height, twipsPerPixelX, twipsPerPixelY);
    case 4:
        return FourCells(width, height, twipsPerPixelX, twipsPerPixelY);
    default:
        return std::nullopt;
    }
}

int CellAtPoint(const std::array<CellTarget, 4> &cells, int x, int y)
{
    for (int i = 0; i < 4; ++i) {
        const CellTarget &cell = cells[static_cast<std::size_t>(i)];
        if (!cell.visible)
            continue;
        // Right and bottom edges come from left plus width and top plus height. A point exactly on
        // either edge is outside the cell.
        const int right = NearestWhole(double(cell.rect.left) + cell.rect.width);
        const int bottom = NearestWhole(double(cell.rect.top) + cell.rect.height);
        if (x < right && y < bottom)
            return i;
    }
    return -1;
}
