#pragma once

// The cell grids of a thumbnail half (1050 x 1320 twips, 70 x 88 pixels) and
// the cells that drops land in: one table each, read by the layout's own test
// and by the test of the control that draws it.

#include <CellLayout.h>

#include <QtGlobal>

#include <optional>
#include <vector>

namespace cell_cases {

constexpr double kHalfWidth = 1050;
constexpr double kHalfHeight = 1320;

struct Grid {
    const char *name;
    qint16 columns;
    qint16 rows;
    std::vector<TwipsRect> cells;        // twips: left, top, width, height
    std::optional<double> lineV;         // x of the vertical divider
    std::optional<double> lineH;         // y of the horizontal divider
};

inline const std::vector<Grid> &Grids()
{
    static const std::vector<TwipsRect> four = {{0, 30, 465, 600}, {540, 30, 465, 600},
                                                {0, 690, 465, 600}, {540, 690, 465, 600}};
    static const std::vector<TwipsRect> two = {{0, 300, 465, 600}, {540, 300, 465, 600}};
    static const std::vector<Grid> grids = {
        {"TwoByTwo", 2, 2, four, 510, 645},
        {"FourByOne", 4, 1, four, 510, 645},
        {"OneByFour", 1, 4, four, 510, 645},
        {"TwoByOne", 2, 1, two, 510, std::nullopt},
        {"OneByTwo", 1, 2, two, 510, std::nullopt},
        // One cell with a two-pixel margin.
        {"OneByOne", 1, 1, {{30, 30, 990, 1260}}, std::nullopt, std::nullopt},
    };
    return grids;
}

// A drop at (x, y) twips after the grid went from 2 x 2 to columns x rows:
// the cells a smaller grid hides keep their places but are never hit.
struct Drop {
    const char *name;
    qint16 columns;
    qint16 rows;
    int x;
    int y;
    int cell;   // -1 for none
};

inline const std::vector<Drop> &Drops()
{
    static const std::vector<Drop> drops = {
        {"TopMargin", 2, 2, 100, 10, 0},
        {"ColumnGap", 2, 2, 500, 100, 1},
        {"OnCell0sRightEdge", 2, 2, 465, 100, 1},
        {"RowGap", 2, 2, 100, 650, 2},
        {"LowerRightCell", 2, 2, 1000, 1200, 3},
        {"BelowTheBottomCells", 2, 2, 100, 1300, -1},
        {"RightOfEveryCell", 2, 2, 1010, 100, -1},
        {"AboveTheTwoCells", 2, 1, 100, 100, 0},
        {"RightCellOfTwo", 2, 1, 600, 850, 1},
        {"BelowTheTwoCells", 2, 1, 100, 900, -1},
        {"InsideTheOneCell", 1, 1, 1019, 1289, 0},
        {"WhereCell3WasBeforeOneCell", 1, 1, 1000, 1200, 0},
        {"RightOfTheOneCell", 1, 1, 1020, 100, -1},
        {"BelowTheOneCell", 1, 1, 100, 1290, -1},
    };
    return drops;
}

} // namespace cell_cases
