// The arithmetic of the mouse tools, the shutter attributes and the
// measurement labels, without a screen.

#include "ImageShutter.h"
#include "MeasurementLabels.h"
#include "MouseToolMath.h"
#include "TestImages.h"
#include "ViewerGlobals.h"
#include "ViewerImage.h"

#include <MouseTools.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>

using namespace viewer;

namespace {

std::shared_ptr<ViewerImage> imageOf(int columns, int rows, const std::function<int(int, int)> &value,
                                     const std::function<void(DcmDataset &)> &more = {})
{
    // Fills the values row by row, one column after another, so the pixel at (c, r) holds value(c,
    // r). The clear removes whatever values Spec starts with.
    testimages::Spec spec;
    spec.columns = columns;
    spec.rows = rows;
    spec.values.clear();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            spec.values.push_back(value(c, r));
    auto file = testimages::Make(spec);
    // Lets a test add attributes such as spacing, rescale or aspect ratio to the dataset before it
    // is loaded as an image.
    if (more)
        more(*file->getDataset());
    // The released pointer is owned by the shared_ptr from here on.
    auto image = ViewerImage::FromDataSet(std::shared_ptr<DcmFileFormat>(file.release()));
    // Waits for the pixels so that rendering and measurements in the tests read loaded data.
    image->WaitForPixels();
    return image;
}

std::shared_ptr<ViewerLabel> tiedShape(int kind, double left, double top, double width, double height,
                                       int tool)
{
    // A drawing label for the given tool, with its kind and box set. Width and height may be
    // negative for a box drawn leftwards or upwards. The shutter and measurement tests read the
    // box in image pixels.
    auto label = MakeDrawingLabel(tool);
    label->SetLabelType(kind);
    label->SetLeft(left);
    label->SetTop(top);
    label->SetWidth(width);
    label->SetHeight(height);
    label->SetImageTied(true);
    return label;
}

// An image with its three (empty) measurement lines as the first labels.
std::shared_ptr<ViewerImage> measurableImage(const std::function<void(DcmDataset &)> &more = {})
{
    // The stored values 10 × column + row make every pixel's value easy to work out by hand, as in
    // MeasurementFigures.
    auto image = imageOf(40, 30, [](int c, int r) { return 10 * c + r; }, more);
    // The globals are reset before the lines are added, and gMeasureLabelIndex is then set to 1. A
    // bare image with index 0 makes ShowMeasureInfotext throw, as MeasurementLines shows.
    ResetViewerGlobalsForTesting();
    for (int k = 0; k < 3; ++k) {
        auto line = std::make_shared<ViewerLabel>();
        line->SetTag(QStringLiteral("ANNOTATION"));
        image->AddLabel(line);
    }
    gMeasureLabelIndex = 1;
    return image;
}

QStringList lineTexts(const ViewerImage &image)
{
    QStringList texts;
    // Collects the texts of the lines returned by MeasureLines, in the order it returns them.
    for (const auto &line : MeasureLines(image))
        texts << line->Text();
    return texts;
}

} // namespace

// ------------------------------------------------------------------ windowing, wheel

TEST(WindowingStep, FollowsTheUsersChoiceAndUserKeepsTheLastStep)
{
    struct Case
    {
        // WindowStepFor(setting, current step). Settings 1, 2 and 3 give fixed steps of 12, 6 and
        // 2, whatever the current step is. Settings 0 and 7 keep the current step, with 0 turning
        // a current 0 into 6.
        int defaultWindowing, current, expected;
    } cases[] = {{1, 0, 12}, {2, 0, 6}, {3, 0, 2}, {1, 2, 12},
                 {0, 0, 6},     // "User" before any drag: never a dead step of 0
                 {0, 12, 12},   // "User" keeps what the last drag used
                 {7, 2, 2}};
    for (const Case &c : cases)
        EXPECT_EQ(WindowStepFor(c.defaultWindowing, c.current), c.expected) << c.defaultWindowing << " " << c.current;
}

TEST(WindowingStep, ADragChangesWidthAndLevelByTheStepPerPixel)
{
    // WindowDrag(width, level, step, start). At (110, 205) the move is (+10, +5), so the width is
    // 400 + 60 = 460 and the level is 1000 - 30 = 970.
    const WindowDrag drag(400, 1000, 6, QPoint(100, 200));
    EXPECT_EQ(drag.Width(QPoint(110, 205)), 460);
    EXPECT_EQ(drag.Level(QPoint(110, 205)), 970);
    // Through zero the width keeps at least 1 in size and turns negative.
    const WindowDrag narrow(12, 0, 6, QPoint(100, 0));
    // 12 + (98 - 100) × 6 = 0, which is returned as 1.
    EXPECT_EQ(narrow.Width(QPoint(98, 0)), 1);   // 0 counts as +1
    // 12 - 3 × 6 = -6. The jump goes from 1 straight to -6, so no width from 0 down to -5 ever
    // appears.
    EXPECT_EQ(narrow.Width(QPoint(97, 0)), -6);
    // A sweep of 10 px either way around the start makes sure that no position yields a size under
    // 1.
    for (int x = 90; x <= 110; ++x)
        EXPECT_GE(std::abs(narrow.Width(QPoint(x, 0))), 1.0);
}

TEST(WheelZoom, StaysWithinATenthAndSixteen)
{
    // WheelZoom(zoom, step, delta): +120 subtracts one step and -120 adds one. WheelStep gives
    // 0.01 without Shift and 0.05 with it, as 1.0 → 1.05 shows.
    EXPECT_DOUBLE_EQ(WheelZoom(1.0, WheelStep(false), 120), 0.99);
    EXPECT_DOUBLE_EQ(WheelZoom(1.0, WheelStep(false), -120), 1.01);
    EXPECT_DOUBLE_EQ(WheelZoom(1.0, WheelStep(true), -120), 1.05);
    // The result is clamped to the range [0.1, 16]. 0.095 becomes 0.1, and 0.05, already below the
    // floor, also comes back as 0.1. 16.005 becomes exactly 16.
    EXPECT_EQ(WheelZoom(0.105, 0.01, 120), 0.1);
    EXPECT_EQ(WheelZoom(0.05, 0.01, 120), 0.1);
    EXPECT_EQ(WheelZoom(15.995, 0.01, -120), 16.0);
}

TEST(Magnifier, IsASquareCentredOnThePointer)
{
    // The half side shrinks by 20 for each size setting: 145, 125, 105.
    EXPECT_EQ(MagnifierHalf(0), 145);
    EXPECT_EQ(MagnifierHalf(1), 125);
    EXPECT_EQ(MagnifierHalf(2), 105);
    // MagnifierCell gives the square as left, top, right and bottom in thousandths of the screen:
    // (500 - 125) / 1000 → 375, and (400 + 125) / 1000 → 525.
    EXPECT_EQ(MagnifierCell(QPoint(500, 400), 125, QSize(1000, 1000)), (CellRect{375, 275, 625, 525}));
    // The nearest thousandths, not the ones below.
    EXPECT_EQ(MagnifierCell(QPoint(960, 540), 125, QSize(1920, 1080)), (CellRect{435, 384, 565, 616}));
}

// ------------------------------------------------------------------ orientation, reshaping

TEST(OrientationState, TurnsThePointerIntoTheImagesAxes)
{
    const QPoint d(3, 5);
    // Flip 1 negates x, flip 2 negates y and flip 3 negates both. Rotation 1 maps (x, y) to (-y,
    // x), rotation 2 negates both, and rotation 3 maps to (y, -x). The flip is applied to the
    // rotated delta.
    const QPoint expected[4][4] = {{{3, 5}, {-3, 5}, {3, -5}, {-3, -5}},
                                   {{-5, 3}, {5, 3}, {-5, -3}, {5, -3}},
                                   {{-3, -5}, {3, -5}, {-3, 5}, {3, 5}},
                                   {{5, -3}, {-5, -3}, {5, 3}, {-5, 3}}};
    for (int rotation = 0; rotation < 4; ++rotation)
        for (int flip = 0; flip < 4; ++flip)
            EXPECT_EQ(GetOrientationState(rotation, flip, d), expected[rotation][flip]) << rotation << " " << flip;
    // A rotation outside 0 to 3 returns the fourth argument unchanged, here (7, 7).
    EXPECT_EQ(GetOrientationState(4, 0, d, QPoint(7, 7)), QPoint(7, 7));
}

TEST(Reshaping, TheGrabbedCornerFollowsThePointer)
{
    // The box is left, top, width and height, so it covers x 100..300 and y 50..130. Corners are
    // numbered clockwise from the top left: 0, 1, 2, 3.
    const LabelBox box{100, 50, 200, 80};
    EXPECT_EQ(GrabbedCorner(box, {110, 60}), 0);
    EXPECT_EQ(GrabbedCorner(box, {290, 60}), 1);
    EXPECT_EQ(GrabbedCorner(box, {290, 120}), 2);
    EXPECT_EQ(GrabbedCorner(box, {110, 120}), 3);
    // Drawn leftwards: the start is the right edge.
    EXPECT_EQ(GrabbedCorner(LabelBox{300, 50, -200, 80}, {110, 60}), 1);

    // BoxRule moves the grabbed corner by (5, 7) and keeps the opposite corner fixed. For corner
    // 0, the right edge 105 + 195 = 300 and the bottom 57 + 73 = 130 stay where they were.
    EXPECT_EQ(BoxRule(box, 0, 5, 7), (LabelBox{105, 57, 195, 73}));
    EXPECT_EQ(BoxRule(box, 1, 5, 7), (LabelBox{100, 57, 205, 73}));
    EXPECT_EQ(BoxRule(box, 2, 5, 7), (LabelBox{100, 50, 205, 87}));
    EXPECT_EQ(BoxRule(box, 3, 5, 7), (LabelBox{105, 50, 195, 87}));

    // TwoPointRule treats the box as a start point and an end point. Corners 0 and 1 both move the
    // start (left, top), and corners 2 and 3 move the end.
    EXPECT_EQ(TwoPointRule(box, 0, 5, 7), (LabelBox{105, 57, 195, 73}));
    EXPECT_EQ(TwoPointRule(box, 1, 5, 7), (LabelBox{105, 57, 195, 73}));
    EXPECT_EQ(TwoPointRule(box, 2, 5, 7), (LabelBox{100, 50, 205, 87}));
    // Corner 3 moves the end point like corner 2: the start stays put.
    EXPECT_EQ(TwoPointRule(box, 3, 5, 7), (LabelBox{100, 50, 205, 87}));
}

TEST(NoteBox, KeepsItsPlaceBesideTheClickWhereItFitsAndMovesOntoThePictureWhereItDoesNot)
{
    // A picture from (100, 50) to (700, 850), a box of 120 x 20.
    const QRectF picture(100, 50, 600, 800);
    const QSizeF box(120, 20);
    const struct {
        const char *what;
        QPointF click;
        bool right;
        QSizeF box;
        QPointF expected;
    } cases[] = {
        {"right breast, middle", {400, 500}, true, box, {225, 350}},
        {"left breast, middle", {400, 500}, false, box, {475, 350}},
        {"150 below the top: fits", {400, 200}, true, box, {225, 50}},
        {"149 below the top: down 1", {400, 199}, true, box, {225, 50}},
        {"near the top", {400, 60}, true, box, {225, 50}},
        {"right breast, top left corner", {110, 55}, true, box, {100, 50}},
        {"left breast, top right corner", {690, 55}, false, box, {580, 50}},
        {"right breast, 175 from the left: fits", {275, 500}, true, box, {100, 350}},
        {"right breast, 174 from the left: right 1", {274, 500}, true, box, {100, 350}},
        {"left breast, fits to the right edge", {505, 500}, false, box, {580, 350}},
        {"left breast, 1 past the right edge", {506, 500}, false, box, {580, 350}},
        {"right breast near the right edge: left of the click", {690, 500}, true, box, {515, 350}},
        {"a tall box at the bottom", {400, 840}, true, {120, 200}, {225, 650}},
        {"wider than the picture: at its left", {400, 500}, false, {700, 20}, {100, 350}},
        {"higher than the picture: at its top", {400, 500}, false, {120, 900}, {475, 50}},
    };
    // At 199 below, 199 - 150 = 49 is pushed down to the top edge 50. At 506 on the left side, 506
    // + 75 + 120 = 701 is pushed back so that the box ends at 700, giving 580. A tall box at 840
    // ends at 890 and moves up to 850 - 200 = 650.
    for (const auto &c : cases)
        EXPECT_EQ(NoteBoxPlace(c.click, c.box, picture, c.right), c.expected) << c.what;
    // With an empty picture rectangle no clamping happens: (110 - 175, 55 - 150) = (-65, -95).
    EXPECT_EQ(NoteBoxPlace({110, 55}, box, QRectF(), true), QPointF(-65, -95)) << "no picture: as clicked";
}

TEST(AspectZoom, StretchesOnlyTheAxisOfTheLargerAspectValue)
{
    auto plain = imageOf(4, 4, [](int, int) { return 0; });
    // Fit to cell is off and the zoom is set to 2, so the aspect zooms come from that fixed zoom.
    plain->SetFitToCell(false);
    plain->SetZoom(2.0);
    EXPECT_DOUBLE_EQ(AspectZoomX(*plain), 2.0);
    EXPECT_DOUBLE_EQ(AspectZoomY(*plain), 2.0);
    auto wide = imageOf(4, 4, [](int, int) { return 0; },
                        [](DcmDataset &d) { d.putAndInsertString(DCM_PixelAspectRatio, "1\\2"); });
    wide->SetFitToCell(false);
    wide->SetZoom(2.0);
    EXPECT_DOUBLE_EQ(AspectZoomX(*wide), 4.0);
    EXPECT_DOUBLE_EQ(AspectZoomY(*wide), 2.0);
}

// ------------------------------------------------------------------ shutters

TEST(Shutter, ARectangleGivesItsEdges)
{
    // The rectangle's edges are its box: right = 100 + 200 = 300 and bottom = 50 + 80 = 130.
    const auto shutter = ShutterFromLabel(*tiedShape(LabelKind::Rectangle, 100, 50, 200, 80, 106));
    ASSERT_TRUE(shutter);
    EXPECT_EQ(shutter->shape, DisplayShutter::Shape::Rectangular);
    EXPECT_EQ(shutter->left, 100);
    EXPECT_EQ(shutter->right, 300);
    EXPECT_EQ(shutter->top, 50);
    EXPECT_EQ(shutter->bottom, 130);
    // Drawn leftwards and upwards: the same rectangle, not a cleared shutter.
    EXPECT_EQ(ShutterFromLabel(*tiedShape(LabelKind::Rectangle, 300, 130, -200, -80, 106)), shutter);
    // A line label makes no shutter.
    EXPECT_FALSE(ShutterFromLabel(*tiedShape(LabelKind::Line, 0, 0, 20, 20, 109)));
}

TEST(Shutter, AnEllipseGivesCentreAndRadius)
{
    auto shutter = ShutterFromLabel(*tiedShape(LabelKind::Ellipse, 100, 50, 200, 81, 103));
    ASSERT_TRUE(shutter);
    EXPECT_EQ(shutter->shape, DisplayShutter::Shape::Circular);
    // The centre is the middle of the box: row 50 + 81 / 2 = 90.5 and column 100 + 200 / 2 = 200.
    EXPECT_DOUBLE_EQ(shutter->centreRow, 90.5);
    EXPECT_DOUBLE_EQ(shutter->centreColumn, 200);
    EXPECT_EQ(shutter->radius, 100);   // 100.5 goes to the even 100
    EXPECT_EQ(ShutterFromLabel(*tiedShape(LabelKind::Ellipse, 0, 0, 101, 101, 103))->radius, 51);
}

TEST(Shutter, IsWrittenIntoAndRemovedFromTheImagesAttributes)
{
    auto image = imageOf(400, 300, [](int, int) { return 100; });
    // Level 0 and width 400 span -200..200, so the stored value 100 shows as light grey and can be
    // told apart from shutter black.
    image->SetWindow(0, 400);   // every pixel light grey
    WriteShutter(*image, *ShutterFromLabel(*tiedShape(LabelKind::Ellipse, 100, 50, 200, 81, 103)));
    // Reads an attribute of group 0018 as text, with "-" for one that is absent. Tags 1600 to 1612
    // are the DICOM shutter shape, the four rectangle edges, and the circle centre and radius.
    const auto value = [&](quint16 g, quint16 e) { return image->Data().Attribute(g, e).Value().value_or("-"); };
    EXPECT_EQ(value(0x0018, 0x1600), "CIRCULAR");
    EXPECT_EQ(value(0x0018, 0x1610), "90.5\\200");
    EXPECT_EQ(value(0x0018, 0x1612), "100");
    // Writing a rectangle over a circle changes the shape to RECTANGULAR and writes the four
    // edges.
    WriteShutter(*image, *ShutterFromLabel(*tiedShape(LabelKind::Rectangle, 100, 50, 200, 80, 106)));
    EXPECT_EQ(value(0x0018, 0x1600), "RECTANGULAR");
    EXPECT_EQ(value(0x0018, 0x1602), "100");
    EXPECT_EQ(value(0x0018, 0x1604), "300");
    EXPECT_EQ(value(0x0018, 0x1606), "50");
    EXPECT_EQ(value(0x0018, 0x1608), "130");
    EXPECT_EQ(value(0x0018, 0x1610), "90.5\\200");   // the other shape's stay
    ASSERT_TRUE(ShutterOf(*image));
    EXPECT_EQ(ShutterOf(*image)->right, 300);

    // Shown: black outside, the image inside.
    image->SetFitToCell(false);
    image->SetZoom(1.0);
    // At zoom 1, in a render the size of the image, pixel (50, 100) lies left of the shutter edge
    // at column 100 and must be black, while (200, 100) lies inside it.
    QImage shown = image->RenderAsShown(QSize(400, 300), false);
    EXPECT_EQ(shown.pixel(50, 100), qRgb(0, 0, 0));
    EXPECT_NE(shown.pixel(200, 100), qRgb(0, 0, 0));

    // Removing the shutter must delete all seven attributes, not just the shape. After that the
    // same pixel shows the image again.
    RemoveShutter(*image);
    for (const quint16 e : {0x1600, 0x1602, 0x1604, 0x1606, 0x1608, 0x1610, 0x1612})
        EXPECT_FALSE(image->Data().Attribute(0x0018, e).Exists()) << std::hex << e;
    EXPECT_FALSE(ShutterOf(*image));
    shown = image->RenderAsShown(QSize(400, 300), false);
    EXPECT_NE(shown.pixel(50, 100), qRgb(0, 0, 0));
}

// ------------------------------------------------------------------ measurement labels

TEST(MeasurementTexts, HaveTheirFormWithAPointWhateverTheLocale)
{
    const QLocale before;
    // A German default locale would write a decimal comma. The texts must still use a point, and
    // the old locale is restored at the end.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    RegionStatistics s;
    s.area = 1200.5;
    s.standardDeviation = 12.345678;
    s.mean = 1500.25;
    s.maximum = 4095;
    s.minimum = -3.5;
    s.unit = QStringLiteral("mm");
    // Area 1200.5 is shown as 1200 and SD 12.345678 as 12.34568. Mean, max and min keep their
    // values: 1500.25, 4095, -3.5.
    EXPECT_EQ(RegionText("3", s), QString::fromUtf8("(3) Area: 1200 mm² SD: 12.34568 Mean: 1500.25 Max: 4095 Min: -3.5"));
    // Distances are rounded half to even: 42.5 → 42 and 43.5 → 44.
    EXPECT_EQ(DistanceText("2", 42.5, "px"), "(2) 42 px");
    EXPECT_EQ(DistanceText("2", 43.5, "mm"), "(2) 44 mm");
    QLocale::setDefault(before);
}

TEST(MeasurementLabels, AreNumberedFromTheLastOneInTheList)
{
    auto image = measurableImage();
    // A new image with only the three lines starts numbering at 1.
    EXPECT_EQ(GetNextLabelNumber(*image), "1");
    std::vector<std::shared_ptr<ViewerLabel>> m;
    for (int k = 0; k < 3; ++k) {
        m.push_back(tiedShape(LabelKind::Rectangle, 2 + k, 2, 5, 5, MouseTool::RectangleRegion));
        // Each measurement adds two labels, the shape and its number label, so three measurements
        // bring the count from 3 to 9.
        AddMeasurement(*image, m.back());
    }
    EXPECT_EQ(MeasurementNumber(m[2]->Tag()), "3");
    // The tag holds the tool value, the position 4 (positions start at 1, after the three lines)
    // and the number 1.
    EXPECT_EQ(m[0]->Tag(), "105;4;1");
    EXPECT_EQ(NumberLabelOf(*image, *m[1])->Text(), "2");
    // The number label is tied to its measurement by carrying the measurement's text as its tag.
    EXPECT_EQ(NumberLabelOf(*image, *m[1])->Tag(), m[1]->Text());
    EXPECT_EQ(GetNextLabelNumber(*image), "4");
    // Removing the middle measurement takes two labels: 9 → 7. The next number stays 4, because it
    // follows the last measurement in the list, which is number 3.
    ASSERT_TRUE(RemoveMeasurement(*image, *m[1]));
    EXPECT_EQ(image->Labels().Count(), 3 + 4);
    EXPECT_EQ(GetNextLabelNumber(*image), "4");
    // With the positions in the tags stale, each removal still takes its own.
    ASSERT_TRUE(RemoveMeasurement(*image, *m[2]));
    // After the second removal, m[0] sits at position 4 and its number label "1" at position 5, so
    // the next number falls back to 2.
    EXPECT_EQ(image->Labels().PositionOf(m[0].get()), 4);
    EXPECT_EQ(image->Labels().Item(5)->Text(), "1");
    EXPECT_EQ(GetNextLabelNumber(*image), "2");
    // An annotation line is not a measurement. The removal is refused and the count stays 5.
    EXPECT_FALSE(RemoveMeasurement(*image, *image->Labels().Item(1)));   // an annotation line
    EXPECT_EQ(image->Labels().Count(), 5);
}

TEST(MeasurementLabels, ALabelReadBackFromASavedStateFindsItsNumberLabelAfterIt)
{
    auto image = measurableImage();
    auto region = tiedShape(LabelKind::Rectangle, 2, 2, 5, 5, 105);
    // A label with number 7 and position 4 in its tag, placed as if read back from a saved state,
    // with its number label added right after it.
    region->SetTag("105;4;7");
    region->SetText("(7) Area: 25 px²");
    image->AddLabel(region);
    auto number = std::make_shared<ViewerLabel>();
    number->SetText("7");
    number->SetTag(region->Text());
    image->AddLabel(number);
    EXPECT_EQ(NumberLabelOf(*image, *region), number);
    // The next number follows the last number in the list: 7 + 1 = 8.
    EXPECT_EQ(GetNextLabelNumber(*image), "8");
    ASSERT_TRUE(RemoveMeasurement(*image, *region));
    // Both the region and its number label go, leaving only the three lines.
    EXPECT_EQ(image->Labels().Count(), 3);
}

TEST(MeasurementLines, ShowTheLastThreeAndAReshapeRewritesItsOwnLine)
{
    auto image = measurableImage();
    for (const char *text : {"(1) a", "(2) b", "(3) c", "(4) d"})
        ShowMeasureInfotext(*image, QString::fromLatin1(text));
    EXPECT_EQ(lineTexts(*image), QStringList({"(2) b", "(3) c", "(4) d"}));
    // A text whose number is already shown rewrites that line in place, rather than scrolling a
    // new line in.
    ShowMeasureInfotext(*image, "(3) changed");
    EXPECT_EQ(lineTexts(*image), QStringList({"(2) b", "(3) changed", "(4) d"}));
    auto bare = imageOf(4, 4, [](int, int) { return 0; });
    // The bare image has none of the three lines, and with the index at 0 the call throws
    // AppError.
    gMeasureLabelIndex = 0;
    EXPECT_THROW(ShowMeasureInfotext(*bare, "(1) x"), AppError);
}

// Known pixels: modality value = 2 x stored - 100 (Rescale), spacing 0.5 mm
// rows x 0.25 mm columns; stored value 10 x column + row.
TEST(MeasurementFigures, MatchHandComputedValues)
{
    auto image = measurableImage([](DcmDataset &d) {
        d.putAndInsertString(DCM_PixelSpacing, "0.5\\0.25");
        d.putAndInsertString(DCM_RescaleSlope, "2");
        d.putAndInsertString(DCM_RescaleIntercept, "-100");
    });
    // Rectangle over columns 2..5, rows 1..3: 12 pixels.
    auto rectangle = tiedShape(LabelKind::Rectangle, 2, 1, 4, 3, 105);
    AddMeasurement(*image, rectangle);
    // Values 2 x (10c + r) - 100: mean over c = 2..5 (35) and r = 1..3 (2):
    // 2 x 37 - 100 = -26; max 2 x 53 - 100 = 6; min 2 x 21 - 100 = -58.
    // Population variance of 10c + r: 100 x var(c) + var(r) = 125 + 2/3;
    // SD = 2 x sqrt(125.6667) = 22.42023.
    // Area: 4 x 3 pixels of 0.125 mm² = 1.5, rounded to 2.
    EXPECT_EQ(rectangle->Text(), QString::fromUtf8("(1) Area: 2 mm² SD: 22.42023 Mean: -26 Max: 6 Min: -58"));

    // Ellipse of 8 x 6 pixels at (10, 10): centres inside (x-14)²/16 + (y-13)²/9 <= 1.
    auto ellipse = tiedShape(LabelKind::Ellipse, 10, 10, 8, 6, 101);
    // The same hand sum as for the rectangle, over the 8 × 6 pixels of the ellipse's box. A pixel
    // is counted when its centre (c + 0.5, r + 0.5) lies inside the ellipse with centre (14, 13)
    // and half axes 4 and 3.
    double sum = 0, squares = 0, lo = 1e9, hi = -1e9;
    int count = 0;
    for (int r = 10; r < 16; ++r)
        for (int c = 10; c < 18; ++c) {
            const double dx = (c + 0.5 - 14) / 4, dy = (r + 0.5 - 13) / 3;
            if (dx * dx + dy * dy > 1)
                continue;
            const double v = 2.0 * (10 * c + r) - 100;
            sum += v;
            squares += v * v;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
            ++count;
        }
    const double mean = sum / count;
    // Population standard deviation, the square root of E[v²] - mean², matching the population
    // variance used for the rectangle.
    const double sd = std::sqrt(squares / count - mean * mean);
    AddMeasurement(*image, ellipse);
    const QString area = QString::number(qint64(std::nearbyint(M_PI * 4 * 3 * 0.125)));   // pi/4 x 8 x 6 x 0.125 = 4.71
    EXPECT_EQ(area, "5");
    // The expected text formats the hand-computed numbers with the code's own SingleText, so only
    // the values are checked against the hand computation, not the formatting.
    EXPECT_EQ(ellipse->Text(), QString::fromUtf8("(2) Area: %1 mm² SD: %2 Mean: %3 Max: %4 Min: %5")
                                   .arg(area, SingleText(sd), SingleText(mean), SingleText(hi), SingleText(lo)));
    EXPECT_EQ(count, 36);

    // A line 12 columns and 4 rows long: sqrt((12 x 0.25)² + (4 x 0.5)²) = sqrt(13) = 3.6 -> 4 mm.
    auto line = tiedShape(LabelKind::Line, 1, 1, 12, 4, 109);
    AddMeasurement(*image, line);
    EXPECT_EQ(line->Text(), "(3) 4 mm");
    // Without a spacing the unit is px.
    auto plain = measurableImage();
    auto plainLine = tiedShape(LabelKind::Line, 1, 1, 12, 5, 109);
    AddMeasurement(*plain, plainLine);
    // Without a pixel spacing the length is in pixels: sqrt(12² + 5²) = 13.
    EXPECT_EQ(plainLine->Text(), "(1) 13 px");
}
