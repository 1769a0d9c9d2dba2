#include <CellLayout.h>

#include <AppError.h>

#include <gtest/gtest.h>

namespace {

// The thumbnail half of a step: 1050 x 1320 twips at 15 twips per pixel.
constexpr double kW = 1050;
constexpr double kH = 1320;

CellLayout Layout(qint16 columns, qint16 rows)
{
    const auto layout = ComputeCellLayout(columns, rows, kW, kH);
    if (!layout)
        throw std::runtime_error("no layout");
    return *layout;
}

TEST(CellLayout, TwoByTwoAndItsEqualProducts)
{
    for (const auto &[columns, rows] : {std::pair{2, 2}, std::pair{4, 1}, std::pair{1, 4}}) {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        const CellLayout l = Layout(qint16(columns), qint16(rows));
        EXPECT_EQ(l.cellCount, 4);
        EXPECT_EQ(l.cellWidth, 465);
        EXPECT_EQ(l.cellHeight, 600);
        EXPECT_EQ(l.cells[0], (TwipsRect{0, 30, 465, 600}));
        EXPECT_EQ(l.cells[1], (TwipsRect{540, 30, 465, 600}));
        EXPECT_EQ(l.cells[2], (TwipsRect{0, 690, 465, 600}));
        EXPECT_EQ(l.cells[3], (TwipsRect{540, 690, 465, 600}));
        EXPECT_TRUE(l.lineV.visible);
        EXPECT_DOUBLE_EQ(l.lineV.x1, 510);
        EXPECT_DOUBLE_EQ(l.lineV.x2, 510);
        EXPECT_DOUBLE_EQ(l.lineV.y1, 0);
        EXPECT_DOUBLE_EQ(l.lineV.y2, kH);
        EXPECT_TRUE(l.lineH.visible);
        EXPECT_DOUBLE_EQ(l.lineH.x1, -15);
        EXPECT_DOUBLE_EQ(l.lineH.x2, kW);
        EXPECT_DOUBLE_EQ(l.lineH.y1, 645);
        EXPECT_DOUBLE_EQ(l.lineH.y2, 645);
    }
}

TEST(CellLayout, TwoCellsSideBySideAtHalfHeight)
{
    for (const auto &[columns, rows] : {std::pair{1, 2}, std::pair{2, 1}}) {
        SCOPED_TRACE(testing::Message() << columns << " x " << rows);
        const CellLayout l = Layout(qint16(columns), qint16(rows));
        EXPECT_EQ(l.cellCount, 2);
        EXPECT_EQ(l.cells[0], (TwipsRect{0, 300, 465, 600}));
        EXPECT_EQ(l.cells[1], (TwipsRect{540, 300, 465, 600}));
        EXPECT_TRUE(l.lineV.visible);
        EXPECT_DOUBLE_EQ(l.lineV.x1, 510);
        EXPECT_FALSE(l.lineH.visible);
    }
}

TEST(CellLayout, OneCellWithATwoPixelMargin)
{
    const CellLayout l = Layout(1, 1);
    EXPECT_EQ(l.cellCount, 1);
    EXPECT_EQ(l.cells[0], (TwipsRect{30, 30, 990, 1260}));
    EXPECT_FALSE(l.lineV.visible);
    EXPECT_FALSE(l.lineH.visible);
}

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

TEST(CellLayout, OtherProductsGiveNoLayout)
{
    for (const auto &[columns, rows] : {std::pair{3, 1}, std::pair{2, 3}, std::pair{0, 2},
                                        std::pair{3, 3}, std::pair{-1, 2}})
        EXPECT_FALSE(ComputeCellLayout(qint16(columns), qint16(rows), kW, kH))
            << columns << " x " << rows;
}

TEST(CellLayout, AProductBeyondSixteenBitsIsAnOverflow)
{
    for (const auto &[columns, rows] : {std::pair{300, 300}, std::pair{-200, 200}}) {
        try {
            ComputeCellLayout(qint16(columns), qint16(rows), kW, kH);
            ADD_FAILURE() << columns << " x " << rows;
        } catch (const AppError &e) {
            EXPECT_EQ(e.number(), 6);
        }
    }
}

std::array<CellTarget, 4> Targets(const CellLayout &layout, const CellLayout &earlier)
{
    std::array<CellTarget, 4> targets;
    for (int i = 0; i < 4; ++i) {
        const bool used = i < layout.cellCount;
        // Cells a smaller layout hides keep the places they had.
        targets[i] = {used ? layout.cells[i] : earlier.cells[i], used};
    }
    return targets;
}

TEST(CellLayout, DropPoints)
{
    const CellLayout four = Layout(2, 2);
    const CellLayout two = Layout(2, 1);
    const CellLayout one = Layout(1, 1);
    const struct { const char *what; const CellLayout &layout; int x, y, cell; } cases[] = {
        {"top margin", four, 100, 10, 0},
        {"column gap", four, 500, 100, 1},
        {"on cell 0's right edge", four, 465, 100, 1},
        {"row gap", four, 100, 650, 2},
        {"below the bottom cells", four, 100, 1300, -1},
        {"lower right cell", four, 1000, 1200, 3},
        {"right of every cell", four, 1010, 100, -1},
        {"above the two cells", two, 100, 100, 0},
        {"right cell", two, 600, 850, 1},
        {"below the two cells", two, 100, 900, -1},
        {"inside the one cell", one, 1019, 1289, 0},
        {"right of the one cell", one, 1020, 100, -1},
        {"below the one cell", one, 100, 1290, -1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CellAtPoint(Targets(c.layout, four), c.x, c.y), c.cell) << c.what;
}

} // namespace
