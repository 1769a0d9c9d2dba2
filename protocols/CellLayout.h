#pragma once

#include "Twips.h"

#include <QtGlobal>

#include <array>
#include <optional>

// The geometry of a step's cell grid on one monitor, as the step cell-layout
// control draws it, computed without a screen. All values are twips relative
// to the control; cells are numbered row by row (0 top left, 1 top right,
// 2 bottom left, 3 bottom right).

struct TwipsRect {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const TwipsRect &) const = default;
};

// A divider between the cells; its ends keep their fractions.
struct DividerLine {
    bool visible = false;
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

struct CellLayout {
    int cellCount = 1;   // 1, 2 or 4 cells in use
    int cellWidth = 0;
    int cellHeight = 0;
    // Cells 0 to cellCount - 1 are placed at these rectangles and shown. The
    // others are hidden and emptied when cellCount is 1 or 2.
    std::array<TwipsRect, 4> cells{};
    DividerLine lineV;
    DividerLine lineH;
};

// The layout of columns x rows cells in a control of width x height twips. The
// grid depends only on the product: 1 one cell, 2 two cells side by side, 4 two
// by two. Any other product gives no layout (the control keeps its grid). A
// product outside the 16-bit range throws AppError 6 "Overflow".
std::optional<CellLayout> ComputeCellLayout(qint16 columns, qint16 rows, double width,
                                            double height,
                                            double twipsPerPixelX = kTwipsPerPixel,
                                            double twipsPerPixelY = kTwipsPerPixel);

// One cell as a drop target: its rectangle and whether it is shown.
struct CellTarget {
    TwipsRect rect;
    bool visible = false;
};

// The cell that a drop at (x, y) twips lands in: the first shown cell, in index
// order, whose right and bottom edges lie beyond the point; -1 when none does.
// Left and top edges are not tested, so a point in a margin or a gap belongs to
// the next cell to its right or below it.
int CellAtPoint(const std::array<CellTarget, 4> &cells, int x, int y);
