// Window lookup: linear, linear-exact and sigmoid functions, inversion by a
// negative width, MONOCHROME1, and widths that pass through zero.

#include "ImageRendering.h"
#include "TestImages.h"
#include "WindowLut.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using viewer::VoiFunction;
using viewer::WindowParameters;

namespace {

// One row of the table below: a stored value, the window it goes through and the grey expected.
// The name is both the failure message and, after the generator below turns punctuation into
// underscores, the name of that case's test, so names must stay unique in that form.
struct GreyCase
{
    const char *name;
    double value;
    WindowParameters window;
    int grey;
};

// Expected greys worked out by hand from the DICOM window functions:
// linear, c = 50, w = 11: black up to 44.5, white above 54.5, in between
// ((x - 49.5) / 10 + 0.5) * 255; sigmoid, c = 50, w = 20: 255 / (1 + e^(-4(x - 50) / 20)).
const GreyCase kGreyCases[] = {
    {"linear below", 44.0, {50, 11, VoiFunction::Linear, false}, 0},
    {"linear lower edge", 44.5, {50, 11, VoiFunction::Linear, false}, 0},
    {"linear 45", 45.0, {50, 11, VoiFunction::Linear, false}, 13},
    {"linear 47", 47.0, {50, 11, VoiFunction::Linear, false}, 64},
    {"linear centre", 49.5, {50, 11, VoiFunction::Linear, false}, 128},
    {"linear 54", 54.0, {50, 11, VoiFunction::Linear, false}, 242},
    {"linear upper edge", 54.5, {50, 11, VoiFunction::Linear, false}, 255},
    {"linear above", 55.0, {50, 11, VoiFunction::Linear, false}, 255},
    {"inverted 47", 47.0, {50, -11, VoiFunction::Linear, false}, 191},
    {"inverted above", 60.0, {50, -11, VoiFunction::Linear, false}, 0},
    {"monochrome1 47", 47.0, {50, 11, VoiFunction::Linear, true}, 191},
    {"monochrome1 inverted 47", 47.0, {50, -11, VoiFunction::Linear, true}, 64},
    {"sigmoid centre", 50.0, {50, 20, VoiFunction::Sigmoid, false}, 128},
    {"sigmoid 55", 55.0, {50, 20, VoiFunction::Sigmoid, false}, 186},
    {"sigmoid 40", 40.0, {50, 20, VoiFunction::Sigmoid, false}, 30},
    {"sigmoid inverted 55", 55.0, {50, -20, VoiFunction::Sigmoid, false}, 69},
    {"sigmoid monochrome1 40", 40.0, {50, 20, VoiFunction::Sigmoid, true}, 225},
    {"linear exact 45", 45.0, {50, 20, VoiFunction::LinearExact, false}, 64},
    // Exactly half way between two greys (0.5 x 255 = 127.5): rounded up,
    // and inverted after rounding, so the inverted grey is 255 - 128.
    {"tie", 50.0, {50.5, 11, VoiFunction::Linear, false}, 128},
    {"tie inverted", 50.0, {50.5, -11, VoiFunction::Linear, false}, 127},
    {"tie monochrome1", 50.0, {50.5, 11, VoiFunction::Linear, true}, 127},
    {"tie monochrome1 inverted", 50.0, {50.5, -11, VoiFunction::Linear, true}, 128},
    // A width of zero is a threshold at the level, not a division by zero.
    {"zero width below", 49.0, {50, 0, VoiFunction::Linear, false}, 0},
    {"zero width at level", 50.0, {50, 0, VoiFunction::Linear, false}, 255},
    {"tiny negative width", 50.0, {50, -0.3, VoiFunction::Linear, false}, 0},
    {"tiny negative width below", 49.0, {50, -0.3, VoiFunction::Linear, false}, 255},
    {"zero width sigmoid", 51.0, {50, 0, VoiFunction::Sigmoid, false}, 250},
    {"zero width linear exact", 50.6, {50, 0, VoiFunction::LinearExact, false}, 255},
};

// Empty: each row of kGreyCases becomes one test of this suite.
class WindowGreyTest : public ::testing::TestWithParam<GreyCase>
{
};

// The zero-width rows agree with a width of 1: the sigmoid at 51 gives 255 / (1 + e^-4) = 250.4,
// rounded to 250, and the linear function puts its edge at 49.5, so 49 is black and 50 white.
TEST_P(WindowGreyTest, GivesTheGreyOfTheWindowFunction)
{
    const GreyCase &c = GetParam();
    EXPECT_EQ(viewer::WindowGrey(c.value, c.window), c.grey) << c.name;
}

INSTANTIATE_TEST_SUITE_P(Cases, WindowGreyTest, ::testing::ValuesIn(kGreyCases),
                         [](const ::testing::TestParamInfo<GreyCase> &info) {
                             // GoogleTest accepts only letters, digits and underscores in a
                             // parameter's name, so "linear lower edge" becomes linear_lower_edge;
                             // the cast to unsigned char keeps std::isalnum defined for bytes
                             // above 127.
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

// Magnitudes under 1 become 1 and keep their sign; negative zero counts as positive, giving 1
// rather than -1.
TEST(EffectiveWindowWidth, WidthsBelowOneCountAsOneWithTheirSign)
{
    const std::pair<double, double> cases[] = {{0.0, 1.0},  {0.5, 1.0},   {-0.5, -1.0}, {-0.0, 1.0},
                                               {1.0, 1.0},  {-1.0, -1.0}, {2.0, 2.0},   {-700.0, -700.0}};
    for (const auto &[given, effective] : cases)
        EXPECT_EQ(viewer::EffectiveWindowWidth(given), effective) << given;
}

TEST(WindowLut, MapsEveryCodeThroughTheModalityValue)
{
    // Codes 0..3 with value = 100 + 10 x code; window c = 120, w = 21:
    // black up to 109.5, white above 129.5.
    viewer::DisplayAttributes attributes;
    auto image = viewer::DecodedImage::FromCodes(4, 1, {0, 1, 2, 3}, 100.0, 10.0, attributes);
    std::vector<quint32> lut;
    // The table is filled in place with one entry per code, so it is indexed by the stored code,
    // not by the modality value.
    viewer::BuildWindowLut(*image, WindowParameters{120, 21, VoiFunction::Linear, false}, lut);
    ASSERT_EQ(lut.size(), 4u);
    EXPECT_EQ(lut[0], viewer::GreyPixel(0));     // 100
    EXPECT_EQ(lut[1], viewer::GreyPixel(6));     // 110: ((110 - 119.5) / 20 + 0.5) x 255 = 6.4
    EXPECT_EQ(lut[2], viewer::GreyPixel(134));   // 120: 0.525 x 255 = 133.9
    EXPECT_EQ(lut[3], viewer::GreyPixel(255));   // 130
}

// A uniform image of code 7 is rendered twice into a 10 x 10 cell, and only the window changes
// between the two calls, so the sampled raster is kept and only the lookup pass runs again. With c
// = 5 and |w| = 2, everything above 5 is white, so 7 is white, and it is black under the negative
// width.
TEST(CellRenderer, ReWindowingReusesThePickedPixels)
{
    auto image = testimages::Codes(8, 8, std::vector<quint16>(64, 7));
    viewer::CellRenderer renderer;
    const viewer::DisplayGeometry geometry(8, 8, 0, 0, 0.5, 0, 0);
    const QSize cell(10, 10);
    const QImage first =
        renderer.Render(image, geometry, cell, viewer::Sampling::Area, {5, -2, VoiFunction::Linear, false});
    EXPECT_EQ(first.pixel(0, 0), viewer::GreyPixel(0));   // above the window, inverted
    const QImage &second =
        renderer.Render(image, geometry, cell, viewer::Sampling::Area, {5, 2, VoiFunction::Linear, false});
    // These are counters of the two stages: the picture was sampled once, and the window lookup
    // ran over it twice.
    EXPECT_EQ(renderer.geometryPasses(), 1);
    EXPECT_EQ(renderer.windowPasses(), 2);
    EXPECT_EQ(second.pixel(0, 0), viewer::GreyPixel(255));
    EXPECT_EQ(second.pixel(9, 9), viewer::GreyPixel(0)) << "outside the picture stays black";

    // A quick request for the same place reuses the averaged raster.
    renderer.Render(image, geometry, cell, viewer::Sampling::Nearest, {5, 2, VoiFunction::Linear, false});
    EXPECT_EQ(renderer.geometryPasses(), 1);
    // A change to the geometry's third argument is a different place, so the picture is sampled
    // again.
    renderer.Render(image, viewer::DisplayGeometry(8, 8, 1, 0, 0.5, 0, 0), cell, viewer::Sampling::Area,
                    {5, 2, VoiFunction::Linear, false});
    EXPECT_EQ(renderer.geometryPasses(), 2);
}

} // namespace
