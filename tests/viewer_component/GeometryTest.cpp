// Where image pixels land: mirrors before rotation, quarter turns
// counter-clockwise, zoom and scroll, fitting, and the averaging of pixels
// when a picture is made smaller.

#include "DisplayGeometry.h"
#include "ImageRendering.h"
#include "TestImages.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using viewer::CodeRaster;
using viewer::DisplayGeometry;
using viewer::Sampling;

namespace {

// The picture of a raster as rows of codes.
std::vector<std::vector<int>> rowsOf(const CodeRaster &raster)
{
    std::vector<std::vector<int>> rows;
    for (int y = raster.target.top(); y <= raster.target.bottom(); ++y) {
        std::vector<int> row;
        for (int x = raster.target.left(); x <= raster.target.right(); ++x)
            row.push_back(int(std::lround(raster.codeAt(x, y))));
        rows.push_back(row);
    }
    return rows;
}

struct OrientationCase
{
    int flip;
    int rotation;
    std::vector<std::vector<int>> shown;
};

// The image   1 2 3
//             4 5 6   as shown for each mirror and rotation.
const OrientationCase kOrientations[] = {
    {0, 0, {{1, 2, 3}, {4, 5, 6}}},
    {1, 0, {{3, 2, 1}, {6, 5, 4}}},
    {2, 0, {{4, 5, 6}, {1, 2, 3}}},
    {3, 0, {{6, 5, 4}, {3, 2, 1}}},
    {0, 1, {{3, 6}, {2, 5}, {1, 4}}},   // right edge to the top
    {0, 2, {{6, 5, 4}, {3, 2, 1}}},
    {0, 3, {{4, 1}, {5, 2}, {6, 3}}},   // left edge to the top
    {1, 1, {{1, 4}, {2, 5}, {3, 6}}},   // mirrored first, then turned
    {2, 1, {{6, 3}, {5, 2}, {4, 1}}},
    {3, 3, {{3, 6}, {2, 5}, {1, 4}}},
    {1, 3, {{6, 3}, {5, 2}, {4, 1}}},
};

class OrientationTest : public ::testing::TestWithParam<OrientationCase>
{
};

TEST_P(OrientationTest, MirrorsInTheImageAxesThenTurns)
{
    const OrientationCase &c = GetParam();
    auto image = testimages::Codes(3, 2, {1, 2, 3, 4, 5, 6});
    const DisplayGeometry g(3, 2, c.flip, c.rotation, 1.0, 0.0, 0.0);
    CodeRaster raster;
    viewer::RenderCodes(*image, g, QSize(10, 10), Sampling::Area, raster);
    EXPECT_EQ(rowsOf(raster), c.shown) << "flip " << c.flip << " rotation " << c.rotation;

    // The conversions agree with the picture: the centre of every shown pixel
    // converts to the image pixel whose code it shows, and back.
    for (int y = raster.target.top(); y <= raster.target.bottom(); ++y) {
        for (int x = raster.target.left(); x <= raster.target.right(); ++x) {
            const QPointF centre(x + 0.5, y + 0.5);
            const QPointF p = g.cellToImage(centre);
            EXPECT_EQ(image->Code(int(p.x()), int(p.y())), raster.codeAt(x, y));
            const QPointF back = g.imageToCell(p);
            EXPECT_NEAR(back.x(), centre.x(), 1e-9);
            EXPECT_NEAR(back.y(), centre.y(), 1e-9);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OrientationTest, ::testing::ValuesIn(kOrientations),
                         [](const ::testing::TestParamInfo<OrientationCase> &info) {
                             return "flip" + std::to_string(info.param.flip) + "_rotation"
                                    + std::to_string(info.param.rotation);
                         });

TEST(DisplayGeometry, ZoomAndScrollPlaceThePictureAgainstTheCellCorner)
{
    // Picture point (scroll x, scroll y) sits at the cell's corner.
    const DisplayGeometry g(100, 50, 0, 0, 2.0, 4.0, 6.0);
    EXPECT_EQ(g.cellToImage(QPointF(10, 20)), QPointF(7, 13));
    EXPECT_EQ(g.imageToCell(QPointF(7, 13)), QPointF(10, 20));
    EXPECT_EQ(g.imageToCell(QPointF(2, 3)), QPointF(0, 0));

    // Turned once: the image's right edge runs along the top.
    const DisplayGeometry turned(100, 50, 0, 1, 1.0, 0.0, 0.0);
    EXPECT_EQ(turned.displaySize(), QSize(50, 100));
    EXPECT_EQ(turned.cellToImage(QPointF(10, 20)), QPointF(80, 10));
    EXPECT_EQ(turned.imageToCell(QPointF(80, 10)), QPointF(10, 20));

    // Mirrored left-right at zoom 0.5, scrolled: column x shows at (100 - x) / 2 - scroll.
    const DisplayGeometry mirrored(100, 50, 1, 0, 0.5, -10.0, 0.0);
    EXPECT_EQ(mirrored.imageToCell(QPointF(20, 10)), QPointF(50, 5));
    EXPECT_EQ(mirrored.cellToImage(QPointF(50, 5)), QPointF(20, 10));
}

TEST(DisplayGeometry, FitCentresTheWholePictureInTheCell)
{
    EXPECT_DOUBLE_EQ(DisplayGeometry::fitZoom(100, 200, 0, QSize(50, 50)), 0.25);
    EXPECT_EQ(DisplayGeometry::fitScroll(100, 200, 0, QSize(50, 50)), QPointF(-12.5, 0.0));
    EXPECT_DOUBLE_EQ(DisplayGeometry::fitZoom(100, 200, 1, QSize(50, 50)), 0.25);
    EXPECT_EQ(DisplayGeometry::fitScroll(100, 200, 1, QSize(50, 50)), QPointF(0.0, -12.5));
    EXPECT_DOUBLE_EQ(DisplayGeometry::fitZoom(3328, 4096, 0, QSize(1920, 2160)), 2160.0 / 4096.0);
}

TEST(RenderCodes, OnlyTheVisiblePartOfTheCellIsRendered)
{
    auto image = testimages::Codes(4, 4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    CodeRaster raster;
    // Zoom 2, moved one pixel right and down: the picture covers 1..8.
    viewer::RenderCodes(*image, DisplayGeometry(4, 4, 0, 0, 2.0, -1.0, -1.0), QSize(10, 10), Sampling::Area, raster);
    EXPECT_EQ(raster.target, QRect(1, 1, 8, 8));
    EXPECT_EQ(raster.codeAt(1, 1), 0);
    EXPECT_EQ(raster.codeAt(2, 2), 0);
    EXPECT_EQ(raster.codeAt(3, 2), 1);
    EXPECT_EQ(raster.codeAt(8, 8), 15);

    // Scrolled so far that only the bottom-right image pixel shows, clipped by the cell.
    viewer::RenderCodes(*image, DisplayGeometry(4, 4, 0, 0, 2.0, 6.0, 6.0), QSize(10, 10), Sampling::Area, raster);
    EXPECT_EQ(raster.target, QRect(0, 0, 2, 2));
    EXPECT_EQ(rowsOf(raster), (std::vector<std::vector<int>>{{15, 15}, {15, 15}}));

    // Scrolled away entirely.
    viewer::RenderCodes(*image, DisplayGeometry(4, 4, 0, 0, 1.0, 50.0, 0.0), QSize(10, 10), Sampling::Area, raster);
    EXPECT_TRUE(raster.target.isEmpty());
}

TEST(RenderCodes, AreaSamplingAveragesWhatEachScreenPixelCovers)
{
    auto image = testimages::Codes(4, 2, {0, 2, 4, 6, 8, 10, 12, 14});
    CodeRaster raster;
    viewer::RenderCodes(*image, DisplayGeometry(4, 2, 0, 0, 0.5, 0, 0), QSize(4, 4), Sampling::Area, raster);
    EXPECT_EQ(rowsOf(raster), (std::vector<std::vector<int>>{{5, 9}}));   // means of 2 x 2 blocks

    // Nearest takes the pixel under each screen pixel's centre instead.
    viewer::RenderCodes(*image, DisplayGeometry(4, 2, 0, 0, 0.5, 0, 0), QSize(4, 4), Sampling::Nearest, raster);
    EXPECT_EQ(rowsOf(raster), (std::vector<std::vector<int>>{{10, 14}}));

    // A third: 3 x 3 blocks, also turned (the blocks turn with the picture).
    std::vector<quint16> codes;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            codes.push_back(quint16((x / 3) * 100 + (y / 3) * 10 + (x % 3) + (y % 3)));
    auto six = testimages::Codes(6, 6, codes);
    viewer::RenderCodes(*six, DisplayGeometry(6, 6, 0, 0, 1.0 / 3.0, 0, 0), QSize(2, 2), Sampling::Area, raster);
    EXPECT_EQ(rowsOf(raster), (std::vector<std::vector<int>>{{2, 102}, {12, 112}}));
    viewer::RenderCodes(*six, DisplayGeometry(6, 6, 0, 1, 1.0 / 3.0, 0, 0), QSize(2, 2), Sampling::Area, raster);
    EXPECT_EQ(rowsOf(raster), (std::vector<std::vector<int>>{{102, 112}, {2, 12}}));
}

// A picture of 4095 x 1 pixels fitted into a cell is thinner than a screen
// pixel: the row (column) under its middle shows it, each screen pixel the
// mean of the image pixels it covers.
TEST(RenderCodes, APictureThinnerThanAPixelShowsInTheRowOrColumnUnderItsMiddle)
{
    constexpr int kLength = 4095;
    std::vector<quint16> ramp;
    for (int i = 0; i < kLength; ++i)
        ramp.push_back(quint16(i));
    for (const QSize cell : {QSize(100, 100), QSize(1920, 2160)}) {
        for (const bool lying : {true, false}) {
            SCOPED_TRACE(std::to_string(cell.width()) + (lying ? " lying" : " standing"));
            const int columns = lying ? kLength : 1, rows = lying ? 1 : kLength;
            auto image = testimages::Codes(columns, rows, ramp);
            const double zoom = DisplayGeometry::fitZoom(columns, rows, 0, cell);
            const QPointF scroll = DisplayGeometry::fitScroll(columns, rows, 0, cell);
            const DisplayGeometry g(columns, rows, 0, 0, zoom, scroll.x(), scroll.y());
            for (const Sampling sampling : {Sampling::Area, Sampling::Nearest}) {
                CodeRaster raster;
                viewer::RenderCodes(*image, g, cell, sampling, raster);
                const int along = lying ? cell.width() : cell.height();
                const int across = lying ? cell.height() : cell.width();
                EXPECT_EQ(raster.target, lying ? QRect(0, across / 2, along, 1) : QRect(across / 2, 0, 1, along))
                    << "sampling " << int(sampling);
                if (raster.target.isEmpty())
                    continue;
                for (int k = 0; k < along; k += along / 10) {
                    // The image pixel under the screen pixel's middle.
                    const double middle = (k + 0.5) / zoom - 0.5;
                    const QPoint at = lying ? QPoint(k, raster.target.top()) : QPoint(raster.target.left(), k);
                    EXPECT_NEAR(raster.codeAt(at.x(), at.y()), middle, 1.0 / zoom) << "pixel " << k;
                }
            }
        }
    }
}

TEST(RenderCodes, MagnifiedPixelsAreSquaresOfTheZoom)
{
    auto image = testimages::Codes(2, 1, {3, 9});
    CodeRaster raster;
    viewer::RenderCodes(*image, DisplayGeometry(2, 1, 0, 0, 3.0, 0, 0), QSize(6, 3), Sampling::Area, raster);
    EXPECT_EQ(rowsOf(raster), (std::vector<std::vector<int>>{{3, 3, 3, 9, 9, 9}, {3, 3, 3, 9, 9, 9}, {3, 3, 3, 9, 9, 9}}));
}

} // namespace
