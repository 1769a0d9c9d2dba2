// Region statistics and lengths of labels tied to an image.

#include "LabelMeasures.h"
#include "TestImages.h"
#include "ViewerImage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace LabelKind = viewer::LabelKind;
using viewer::ViewerLabel;

// Builds a label of the given kind tied to the image. Width and height may be negative, so a box
// can be drawn from any corner; the first test uses this.
ViewerLabel tied(int kind, double left, double top, double width, double height)
{
    ViewerLabel label;
    label.SetLabelType(kind);
    label.SetLeft(left);
    label.SetTop(top);
    label.SetWidth(width);
    label.SetHeight(height);
    label.SetImageTied(true);
    return label;
}

// A 6 x 6 image whose value is 10 x column + row.
std::shared_ptr<viewer::ViewerImage> ramp(bool spacing)
{
    // Values are pushed row by row, so entry r * 6 + c holds 10 * c + r. For example, column 2,
    // row 3 holds 23.
    testimages::Spec spec;
    spec.columns = 6;
    spec.rows = 6;
    spec.values.clear();
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c)
            spec.values.push_back(10 * c + r);
    auto file = testimages::Make(spec);
    // Without this spacing the measures come out in px. With it, rows are 0.5 apart and columns
    // 0.25, in mm, which the length test relies on.
    if (spacing)
        file->getDataset()->putAndInsertString(DCM_PixelSpacing, "0.5\\0.25");
    // FromDataSet takes a shared_ptr, so ownership passes from the unique_ptr through release.
    return viewer::ViewerImage::FromDataSet(std::shared_ptr<DcmFileFormat>(file.release()));
}

TEST(MeasureRegion, StatisticsOfThePixelsInsideARectangle)
{
    const auto image = ramp(false);
    // Columns 1..2, rows 2..4 (drawn leftwards and upwards).
    const auto s = viewer::MeasureRegion(*image, tied(LabelKind::Rectangle, 3, 5, -2, -3));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pixelCount, 6);
    EXPECT_DOUBLE_EQ(s->minimum, 12);
    EXPECT_DOUBLE_EQ(s->maximum, 24);
    // The mean is the mean column part 15 plus the mean row 3.
    EXPECT_DOUBLE_EQ(s->mean, 18);
    // Columns give 10 or 20 (deviation 5), rows 2..4 (variance 2/3).
    EXPECT_NEAR(s->standardDeviation, std::sqrt(25.0 + 2.0 / 3.0), 1e-9);
    EXPECT_DOUBLE_EQ(s->area, 6);
    EXPECT_EQ(s->unit, QStringLiteral("px"));
}

TEST(MeasureRegion, AnEllipseTakesThePixelsWhoseCentresItHolds)
{
    const auto image = ramp(true);
    const auto s = viewer::MeasureRegion(*image, tied(LabelKind::Ellipse, 1, 1, 4, 4));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->pixelCount, 12);   // a 4 x 4 block without its corners
    EXPECT_DOUBLE_EQ(s->mean, 27.5);   // symmetric about column 2.5, row 2.5
    // The area is the drawn ellipse, pi times semi-axes 2 and 2 in pixels, scaled by 0.5 x 0.25
    // mm² per pixel. It is not the 12 counted pixels.
    EXPECT_NEAR(s->area, M_PI * 4.0 * 0.5 * 0.25, 1e-9);
    EXPECT_EQ(s->unit, QStringLiteral("mm"));

    // A line has no region, and a label not tied to the image is not measured; both give an empty
    // result.
    EXPECT_FALSE(viewer::MeasureRegion(*image, tied(LabelKind::Line, 1, 1, 4, 4)));
    ViewerLabel loose = tied(LabelKind::Ellipse, 1, 1, 4, 4);
    loose.SetImageTied(false);
    EXPECT_FALSE(viewer::MeasureRegion(*image, loose));
}

TEST(MeasureLength, UsesThePixelSpacingOfEachAxis)
{
    // With no spacing, a 3 by 4 pixel line measures 5 pixels.
    EXPECT_DOUBLE_EQ(*viewer::MeasureLength(*ramp(false), tied(LabelKind::Line, 0, 0, 3, 4)), 5.0);
    // Rows 0.5 mm apart, columns 0.25 mm: 4 columns = 1 mm, 6 rows = 3 mm.
    EXPECT_DOUBLE_EQ(*viewer::MeasureLength(*ramp(true), tied(LabelKind::Arrow, 0, 0, 4, 6)), std::hypot(1.0, 3.0));
    // A rectangle has no length.
    EXPECT_FALSE(viewer::MeasureLength(*ramp(true), tied(LabelKind::Rectangle, 0, 0, 4, 6)));
}

} // namespace
