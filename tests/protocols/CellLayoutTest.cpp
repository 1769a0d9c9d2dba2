/*
 * Checks ComputeCellLayout against the shared tables of CellLayoutCases.h for a 1050 x 1320 twip
 * half. For each grid it checks the cells, the cell size and the two divider lines, then the
 * rounding of half twips, products with no layout and the AppError for a product past 16 bits. The
 * drop tests build four targets from a layout, with the cells past its count kept hidden at their
 * 2 x 2 places, and check that CellAtPoint picks the cell each table row names.
 */
#include "CellLayoutCases.h"

#include <CellLayout.h>

#include <AppError.h>

#include <gtest/gtest.h>

namespace {

using cell_cases::kHalfHeight;
using cell_cases::kHalfWidth;

// Throws instead of using ASSERT, because gtest's ASSERT macros only work in functions that return
// void. Only grids that are expected to be valid are passed here.
CellLayout Layout(qint16 columns, qint16 rows)
{
    const auto layout = ComputeCellLayout(columns, rows, kHalfWidth, kHalfHeight);
    if (!layout)
        throw std::runtime_error("no layout");
    return *layout;
}

class CellGrids : public ::testing::TestWithParam<cell_cases::Grid>
{
};

TEST_P(CellGrids, PlaceTheirCellsAndDividers)
{
    const cell_cases::Grid &g = GetParam();
    const CellLayout l = Layout(g.columns, g.rows);
    const int count = static_cast<int>(g.cells.size());
    ASSERT_EQ(l.cellCount, count);
    // The size is read from the table's first cell, because all the cells of a grid are the same
    // size.
    EXPECT_EQ(l.cellWidth, g.cells.front().width);
    EXPECT_EQ(l.cellHeight, g.cells.front().height);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(l.cells[static_cast<std::size_t>(i)], g.cells[static_cast<std::size_t>(i)]) << "cell " << i;
    ASSERT_EQ(l.lineV.visible, g.lineV.has_value());
    if (g.lineV) {
        // From the top edge to the bottom edge.
        EXPECT_DOUBLE_EQ(l.lineV.x1, *g.lineV);
        EXPECT_DOUBLE_EQ(l.lineV.x2, *g.lineV);
        EXPECT_DOUBLE_EQ(l.lineV.y1, 0);
        EXPECT_DOUBLE_EQ(l.lineV.y2, kHalfHeight);
    }
    ASSERT_EQ(l.lineH.visible, g.lineH.has_value());
    if (g.lineH) {
        // From one pixel left of the control to its right edge.
        EXPECT_DOUBLE_EQ(l.lineH.x1, -15);
        EXPECT_DOUBLE_EQ(l.lineH.x2, kHalfWidth);
        EXPECT_DOUBLE_EQ(l.lineH.y1, *g.lineH);
        EXPECT_DOUBLE_EQ(l.lineH.y2, *g.lineH);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CellGrids, ::testing::ValuesIn(cell_cases::Grids()),
                         [](const auto &info) { return std::string(info.param.name); });

// Cell 1 starts 75 past the cell width (472 + 75 = 547), and the divider stands 30 to the left of
// it at 517. These are the same offsets as the table's 465, 540 and 510.
TEST(CellLayout, HalvesGoToTheEvenWhole)
{
    // 1065 / 2 - 60 = 472.5 twips wide gives 472; 1335 / 2 - 60 = 607.5 gives 608,
    // and the two cells then stand 304 below the top.
    const auto l = ComputeCellLayout(2, 1, 1065, 1335);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->cellWidth, 472);
    EXPECT_EQ(l->cellHeight, 608);
    EXPECT_EQ(l->cells[0].top, 304);
    EXPECT_EQ(l->cells[1].left, 547);
    EXPECT_DOUBLE_EQ(l->lineV.x1, 517);
}

// The products are 3, 6, 0, 9 and -2, none of them 1, 2 or 4. The table accepts both 4 x 1 and 1 x
// 4, so the product decides, not the shape.
TEST(CellLayout, OtherProductsGiveNoLayout)
{
    for (const auto &[columns, rows] : {std::pair{3, 1}, std::pair{2, 3}, std::pair{0, 2},
                                        std::pair{3, 3}, std::pair{-1, 2}})
        EXPECT_FALSE(ComputeCellLayout(qint16(columns), qint16(rows), kHalfWidth, kHalfHeight))
            << columns << " x " << rows;
}

// 300 x 300 = 90000 and -200 x 200 = -40000 both fall outside qint16. The call must throw AppError
// number 6 rather than return an empty result, and a call that returns is counted as a failure.
TEST(CellLayout, AProductBeyondSixteenBitsIsAnOverflow)
{
    for (const auto &[columns, rows] : {std::pair{300, 300}, std::pair{-200, 200}}) {
        try {
            ComputeCellLayout(qint16(columns), qint16(rows), kHalfWidth, kHalfHeight);
            ADD_FAILURE() << columns << " x " << rows;
        } catch (const AppError &e) {
            EXPECT_EQ(e.number(), 6);
        }
    }
}

class CellDrops : public ::testing::TestWithParam<cell_cases::Drop>
{
};

TEST_P(CellDrops, LandInTheFirstShownCellBeyondThePoint)
{
    const cell_cases::Drop &d = GetParam();
    // The 2 x 2 layout gives the places where cells hidden by a smaller grid stay.
    const CellLayout earlier = Layout(2, 2);
    const CellLayout layout = Layout(d.columns, d.rows);
    std::array<CellTarget, 4> targets;
    for (std::size_t i = 0; i < 4; ++i) {
        const bool used = static_cast<int>(i) < layout.cellCount;
        // Cells a smaller layout hides keep the places they had.
        targets[i] = {used ? layout.cells[i] : earlier.cells[i], used};
    }
    // In the OnCell0sRightEdge row, cell 0 ends at 0 + 465. The point at x = 465 therefore lies
    // beyond cell 0, and the drop lands in cell 1.
    EXPECT_EQ(CellAtPoint(targets, d.x, d.y), d.cell);
}

INSTANTIATE_TEST_SUITE_P(Table, CellDrops, ::testing::ValuesIn(cell_cases::Drops()),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
