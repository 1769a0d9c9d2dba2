#include <PictureResampling.h>

#include <AppError.h>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Rgb {
    int red, green, blue;
};

PixelBuffer MakePicture(int width, int height, const std::function<Rgb(int, int)> &colour)
{
    PixelBuffer picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = colour(x, y);
            picture.SetPixel(x, y, std::uint8_t(c.red), std::uint8_t(c.green),
                             std::uint8_t(c.blue));
        }
    return picture;
}

void ExpectFourthBytesZero(const PixelBuffer &picture)
{
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x)
            ASSERT_EQ(picture.Fourth(x, y), 0) << x << "," << y;
}

// Red tells the source column, green the row. The last column and row are
// white in blue: they must never reach the box averages.
TEST(ShrinkPicture, SeventySixByNinetyFourIntoThirtySevenByForty)
{
    const PixelBuffer source = MakePicture(76, 94, [](int x, int y) {
        return Rgb{x, y, (x == 75 || y == 93) ? 255 : 40};
    });
    PixelBuffer destination(37, 40);
    StretchPicture(source, destination);

    // Column 0 averages source columns 0..1 and row 0 rows 0..1 (0.5 rounds to 0).
    // The single-precision factor 37/75 = 0.49333334 puts the end of the last
    // column's box at 74.99999, so column 36 averages 72..73, not 72..74; likewise
    // 40/93 = 0.43010753 makes row 39 average 90..91.
    const struct { int x, y, red, green; } cases[] = {
        {0, 0, 0, 0},     // columns 0..1, rows 0..1
        {1, 1, 2, 2},     // columns 2..3 (2.5), rows 2..3 (2.5 rounds to 2)
        {2, 2, 4, 4},     // columns 4..5, rows 4..5
        {18, 20, 36, 46}, // columns 36..37, rows 46..47
        {36, 39, 72, 90}, // columns 72..73, rows 90..91
    };
    for (const auto &c : cases) {
        EXPECT_EQ(destination.Red(c.x, c.y), c.red) << c.x << "," << c.y;
        EXPECT_EQ(destination.Green(c.x, c.y), c.green) << c.x << "," << c.y;
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 37; ++x)
            ASSERT_EQ(destination.Blue(x, y), 40) << x << "," << y;
    ExpectFourthBytesZero(destination);
}

// kx = ky = 4: destination column x samples at x / 4 between source columns 0
// and 1, every sample inside the source.
TEST(EnlargePicture, TwoByTwoIntoFourByFour)
{
    const int red[2][2] = {{0, 100}, {200, 40}};   // [row][column]
    const PixelBuffer source = MakePicture(2, 2, [&](int x, int y) {
        return Rgb{red[y][x], 1 + x, 2 + x};
    });
    PixelBuffer destination(4, 4);
    StretchPicture(source, destination);

    const struct { int x, y, red; } cases[] = {
        {0, 0, 0},
        {3, 0, 75},    // 0 x 0.25 + 100 x 0.75
        {0, 3, 150},   // 0 x 0.25 + 200 x 0.75
        {1, 1, 59},    // 200 x 0.75 x 0.25 + 100 x 0.25 x 0.75 + 40 x 0.0625 = 58.75
        {3, 3, 79},    // 200 x 0.25 x 0.75 + 100 x 0.75 x 0.25 + 40 x 0.5625 = 78.75
    };
    for (const auto &c : cases)
        EXPECT_EQ(destination.Red(c.x, c.y), c.red) << c.x << "," << c.y;
    // Halfway between 1 and 2 (green) and between 2 and 3 (blue): halves to even.
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(destination.Green(2, y), 2);
        EXPECT_EQ(destination.Blue(2, y), 2);
        EXPECT_EQ(destination.Green(1, y), 1);   // 1.25
        EXPECT_EQ(destination.Blue(3, y), 3);    // 2.75
    }
    ExpectFourthBytesZero(destination);
}

// A destination of exactly the source's size is interpolated, not copied:
// column x takes a mix around x x 2 / 3.
TEST(EnlargePicture, SameSizeIsInterpolated)
{
    const PixelBuffer source = MakePicture(3, 3, [](int x, int) {
        return Rgb{90 * x, 30, 0};
    });
    PixelBuffer destination(3, 3);
    StretchPicture(source, destination);
    const int expected[3] = {0, 60, 120};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(destination.Red(x, y), expected[x]) << x << "," << y;
            EXPECT_EQ(destination.Green(x, y), 30);
        }
    ExpectFourthBytesZero(destination);
}

// 3 x 3 into 1 x 1 averages the 2 x 2 box of columns and rows 0 and 1: the top
// row holds `top`, the second row `bottom`; the last column and row are white.
TEST(ShrinkPicture, AveragesRoundHalvesToEven)
{
    const struct { int top, bottom, average; } cases[] = {
        {0, 1, 0},   // 0.5
        {1, 2, 2},   // 1.5
        {2, 3, 2},   // 2.5
        {3, 4, 4},   // 3.5
        {254, 255, 254},   // 254.5
        {1, 1, 1},
        {2, 5, 4},   // 3.5
    };
    for (const auto &c : cases) {
        const PixelBuffer source = MakePicture(3, 3, [&](int x, int y) {
            if (x == 2 || y == 2)
                return Rgb{255, 255, 255};
            const int v = y == 0 ? c.top : c.bottom;
            return Rgb{v, v, v};
        });
        PixelBuffer destination(1, 1);
        StretchPicture(source, destination);
        EXPECT_EQ(destination.Red(0, 0), c.average) << c.top << "/" << c.bottom;
        EXPECT_EQ(destination.Green(0, 0), c.average);
        EXPECT_EQ(destination.Blue(0, 0), c.average);
        EXPECT_EQ(destination.Fourth(0, 0), 0);
    }
}

TEST(StretchPicture, ASourceOfOneColumnOrRowFailsAndLeavesTheDestination)
{
    const struct { int width, height; } sources[] = {{1, 5}, {5, 1}, {1, 1}};
    for (const auto &s : sources) {
        const PixelBuffer source = MakePicture(s.width, s.height, [](int, int) {
            return Rgb{10, 20, 30};
        });
        const PixelBuffer before = MakePicture(4, 4, [](int x, int y) {
            return Rgb{x, y, 7};
        });
        for (const auto &size : {std::pair{4, 4}, std::pair{1, 1}}) {
            PixelBuffer destination = size.first == 4 ? before : PixelBuffer(1, 1);
            const PixelBuffer unchanged = destination;
            try {
                StretchPicture(source, destination);
                ADD_FAILURE() << s.width << "x" << s.height << " did not fail";
            } catch (const AppError &e) {
                EXPECT_EQ(e.number(), ResampleError::DivisionByZero);
            }
            EXPECT_EQ(destination, unchanged);
        }
    }
}

TEST(StretchPicture, AnEmptyPictureFails)
{
    const PixelBuffer source = MakePicture(4, 4, [](int, int) { return Rgb{1, 2, 3}; });
    PixelBuffer empty;
    EXPECT_THROW(StretchPicture(source, empty), AppError);
    PixelBuffer destination(2, 2);
    EXPECT_THROW(StretchPicture(PixelBuffer(), destination), AppError);
}

// Wider but lower: box averaging down the rows; along the columns each pixel
// lies inside one source column, which it takes.
TEST(ShrinkPicture, OneRatioBelowOneAndTheOtherAboveTakesTheNearestColumn)
{
    const PixelBuffer source = MakePicture(4, 6, [](int x, int y) {
        return Rgb{10 * x, 10 * y, 50};
    });
    PixelBuffer destination(8, 3);
    ASSERT_NO_THROW(StretchPicture(source, destination));
    // Column x lies in source column floor(x x 3 / 8).
    const int columnRed[8] = {0, 0, 0, 10, 10, 10, 20, 20};
    // Rows 0..0, 1..2 and 3..3 (3 / 0.6f = 4.9999998 ends the last box at row 3).
    const int rowGreen[3] = {0, 15, 30};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(destination.Red(x, y), columnRed[x]) << x << "," << y;
            EXPECT_EQ(destination.Green(x, y), rowGreen[y]) << x << "," << y;
            EXPECT_EQ(destination.Blue(x, y), 50);
        }
    ExpectFourthBytesZero(destination);

    // Taller but narrower, the other way round.
    PixelBuffer tall(2, 12);
    ASSERT_NO_THROW(StretchPicture(source, tall));
    EXPECT_EQ(tall.Green(0, 11), 40);   // row 11 lies in source row floor(11 x 5 / 12)
}

// Offsets that move samples out of the source give white pixels.
TEST(EnlargePicture, SamplesOutsideTheSourceAreWhite)
{
    const PixelBuffer source = MakePicture(2, 2, [](int, int) { return Rgb{10, 20, 30}; });
    PixelBuffer destination(4, 4);
    EnlargePicture(source, destination, 0.0f, 0.0f, 2.0f, 2.0f, 2.0f, 0.0f, 4.0f, 4.0f);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 2; ++x) {   // x - 2 < 0: outside
            EXPECT_EQ(destination.Red(x, y), 255);
            EXPECT_EQ(destination.Blue(x, y), 255);
        }
        for (int x = 2; x < 4; ++x)
            EXPECT_EQ(destination.Red(x, y), 10);
    }
    ExpectFourthBytesZero(destination);
}

TEST(PixelBuffer, QImageAdaptersKeepTheColoursAndZeroTheFourthByte)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    image.fill(QColor(10, 20, 30, 128));
    image.setPixel(2, 1, qRgba(200, 100, 50, 255));
    const PixelBuffer buffer = PixelBuffer::FromImage(image);
    ASSERT_EQ(buffer.Width(), 3);
    ASSERT_EQ(buffer.Height(), 2);
    const std::uint8_t *bytes = buffer.Data();
    // Pixel (2, 1) sits at 4 x (1 x 3 + 2): blue, green, red, 0.
    EXPECT_EQ(bytes[20], 50);
    EXPECT_EQ(bytes[21], 100);
    EXPECT_EQ(bytes[22], 200);
    EXPECT_EQ(bytes[23], 0);
    ExpectFourthBytesZero(buffer);

    const QImage back = buffer.ToImage();
    EXPECT_EQ(back.pixel(2, 1), qRgb(200, 100, 50));
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 255);
    EXPECT_EQ(PixelBuffer::FromImage(back), buffer);
    EXPECT_TRUE(PixelBuffer::FromImage(QImage()).IsEmpty());
}

} // namespace
