// The labels an image is dressed with: their order, texts, places and
// visibility, the annotation set in force, values that are missing, and the
// window and zoom labels keeping up with every change of the image.

#include "AnnotationTestSupport.h"

#include "DicomViewer.h"
#include "ErrorLog.h"
#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
#include "ViewerGlobals.h"

#include <QFile>

#include <gtest/gtest.h>

#include <set>

using namespace viewer;
using annotationtest::AnnotationFixture;

namespace {

struct Expected
{
    int position;
    QString text;
    double font;
    int top;
};

} // namespace

// Dresses a left-breast image for a 550 x 1100 cell with labels switched off. It then checks the
// count of labels, the published indexes, the side code and every label's text, font and place.
// Cell height 1100 puts the bottom group at qRound(1100 * 0.8) = 880. The window line sits at 880
// + 30 = 910, and the measurement lines at 880 + 135, 165 and 195.
TEST_F(AnnotationFixture, AFreshImageGetsSeventeenLabelsInTheirOrderAndPlaces)
{
    gShowAnnotations = false;   // copied into the image's labels-visible switch
    const auto image = dress(knownImage(), QSize(550, 1100));

    // Positions 1 to 13 are text lines, 14 is the ruler and 15 to 17 are the measurement lines;
    // gMeasureLabelIndex names the first of those three.
    ASSERT_EQ(image->Labels().Count(), 17);
    EXPECT_EQ(gZoomLabelIndex, 10);
    EXPECT_EQ(gWindowLabelIndex, 11);
    EXPECT_EQ(gMeasureLabelIndex, 15);
    EXPECT_EQ(image->SideCode(), 4);
    EXPECT_FALSE(image->LabelsVisible());

    // A cell 1100 pixels high, the least that holds the layout at its design
    // sizes: the bottom group starts at 880.
    const Expected expected[] = {
        {1, "Breast Centre North", 18, 40},
        {2, "1 Main Street", 18, 70},
        {3, "Op: SMITH^ANN", 18, 100},
        {4, "DOE JANE MARIE", 18, 130},
        {5, "DOB: Mar 05 1961 Age: 063Y F", 18, 160},
        {6, "ID: PID-42", 18, 190},
        {7, "Exam: Feb 29 2024", 18, 220},
        {8, "L", 54, 250},
        {9, "CC", 27, 340},
        {10, "M2.8", 18, 385},   // 200 x 250 pixels fitted into 550 x 1100
        {11, "WW: 4000 WL: 2000", 18, 910},
        {12, "28 kVp MOLYBDENUM Grid FOCUSED", 18, 940},
        {13, "Senograph X", 18, 970},
        {15, "", 16, 1015},
        {16, "", 16, 1045},
        {17, "", 16, 1075},
    };
    // Position 14 is left out of the table because it is the ruler. The zoom text comes from
    // min(550 / 200, 1100 / 250) = min(2.75, 4.4) = 2.75, which is written to tenths as "M2.8".
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.position);
        const auto label = image->Labels().Item(e.position);
        EXPECT_EQ(label->LabelType(), LabelKind::Text);
        EXPECT_EQ(label->Text(), e.text);
        EXPECT_EQ(label->FontSize(), e.font);
        EXPECT_EQ(label->Top(), e.top);
        // With Left and Width both 0, the alignment alone decides which side of the cell a line
        // hugs.
        EXPECT_EQ(label->Alignment(), ViewerLabel::AlignRight);   // a left breast
        EXPECT_EQ(label->Left(), 0);
        EXPECT_EQ(label->Width(), 0);
        EXPECT_TRUE(label->Visible());
    }
    // The ruler is the one label whose width is set: it spans the whole cell width, 550 here.
    const auto ruler = image->Labels().Item(14);
    EXPECT_EQ(ruler->LabelType(), LabelKind::Ruler);
    EXPECT_EQ(ruler->Top(), 5);
    EXPECT_EQ(ruler->Left(), 50);
    EXPECT_EQ(ruler->Height(), 10);
    EXPECT_EQ(ruler->Width(), 550);
    for (const auto &label : image->Labels())
        EXPECT_EQ(label->Tag(), "ANNOTATION");
}

// Only an exact "L" right-aligns the text and sets side code 4, and "R" sets 6. Any other value,
// even lower-case "l" or an empty string, aligns left and keeps whatever side code was there.
TEST_F(AnnotationFixture, LateralityAlignsTheTextAndSetsTheSideCode)
{
    const struct
    {
        QString laterality;
        int alignment;
        int sideCode;
    } cases[] = {
        {"L", ViewerLabel::AlignRight, 4},
        {"R", ViewerLabel::AlignLeft, 6},
        {"", ViewerLabel::AlignLeft, 3},    // untouched
        {"l", ViewerLabel::AlignLeft, 3},   // only "L" exactly
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.laterality.toStdString());
        auto builder = knownImage();
        auto image = imageOf(builder);
        // Preset to 3, so a value the build leaves alone can be told apart from one it writes.
        image->SetSideCode(3);
        open(builder, {QDate(2024, 2, 29), c.laterality, "MLO"});
        CreateImageAnnotations(*image, false, QSize(500, 1000));
        // One or more positions from the top group, the laterality line, the bottom group and the
        // measurement lines.
        for (int position : {1, 8, 11, 13, 15, 17})
            EXPECT_EQ(image->Labels().Item(position)->Alignment(), c.alignment) << position;
        EXPECT_EQ(image->SideCode(), c.sideCode);
    }
}

// Each case enables a single category bit and checks that exactly its own lines among 1 to 13 are
// shown. The ESI, acquisition-parameter and graphics bits show none of them.
TEST_F(AnnotationFixture, EachCategoryShowsItsOwnLines)
{
    const struct
    {
        int bit;
        std::set<int> shown;
    } cases[] = {
        {cScreenAnnotations::HospitalBit, {1, 2, 3}},
        {cScreenAnnotations::PatientBit, {4, 5}},
        {cScreenAnnotations::PatientIDBit, {6}},
        {cScreenAnnotations::ExamDateBit, {7}},
        {cScreenAnnotations::GeometryBit, {8, 9, 10}},
        {cScreenAnnotations::WindowingBit, {11}},
        {cScreenAnnotations::SystemBit, {12, 13}},
        {cScreenAnnotations::ESIBit, {}},
        {cScreenAnnotations::AcqParamsBit, {}},
        {cScreenAnnotations::GraphicsBit, {}},
    };
    for (const bool rulers : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(c.bit);
            user().ScreenAnnotations()->SetFlagsFromMask(1 << c.bit);
            user().SetRulers(rulers);
            const auto image = dress(knownImage(), QSize(500, 1000));
            for (int position = 1; position <= 13; ++position)
                EXPECT_EQ(image->Labels().Item(position)->Visible(), c.shown.count(position) == 1) << position;
            EXPECT_EQ(image->Labels().Item(14)->Visible(), rulers);
            for (int position = 15; position <= 17; ++position)
                EXPECT_TRUE(image->Labels().Item(position)->Visible()) << position;
        }
    }
}

// Each of the three sets enables a different single category, so the one visible label among 1, 4
// and 12 tells which set the build used.
TEST_F(AnnotationFixture, TheSetInForceIsPrintThenDarkThenScreen)
{
    user().ScreenAnnotations()->SetFlagsFromMask(1 << cScreenAnnotations::HospitalBit);   // label 1
    user().DarkAnnotations()->SetFlagsFromMask(1 << cScreenAnnotations::PatientBit);      // label 4
    user().PrintAnnotations()->SetFlagsFromMask(1 << cScreenAnnotations::SystemBit);      // label 12
    const struct
    {
        bool forPrint;
        bool panesHidden;
        std::shared_ptr<cScreenAnnotations> set;
        int shown;
    } cases[] = {
        {false, false, user().ScreenAnnotations(), 1},
        {false, true, user().DarkAnnotations(), 4},
        {true, false, user().PrintAnnotations(), 12},
        {true, true, user().PrintAnnotations(), 12},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.forPrint << c.panesHidden);
        // Compared as shared pointers, so the very set object must be returned, not an equal copy.
        // Print wins whether or not the panes are hidden.
        EXPECT_EQ(AnnotationSetInForce(user(), c.forPrint, c.panesHidden), c.set);
        // Set only after the pure choice is checked, because the build that follows must pick the
        // dark set when the panes are hidden.
        gPanesHidden = c.panesHidden;
        gShowAnnotations = false;
        auto builder = knownImage();
        const auto image = imageOf(builder);
        open(builder, knownFacts());
        CreateImageAnnotations(*image, c.forPrint, QSize(500, 1000));
        for (int position : {1, 4, 12})
            EXPECT_EQ(image->Labels().Item(position)->Visible(), position == c.shown) << position;
        // A film copy keeps its labels shown whatever the screens do.
        EXPECT_EQ(image->LabelsVisible(), c.forPrint);
    }
}

// Each case removes or rewrites some tags of a known image. It checks that the affected line comes
// out empty or simplified while the count of 17 and the neighbouring lines stay as always. A CR LF
// in the address becomes one space, and only the first of two backslash-separated operators is
// kept. An impossible birth date empties the whole line, while a missing age gives "?". Missing
// kVp, filter and grid leave "? kVp  Grid ?", where the empty filter leaves a double space.
TEST_F(AnnotationFixture, MissingOrOddValuesGiveEmptyOrPlainLinesAndTheBuildGoesOn)
{
    using Change = std::function<void(fixtures::DicomFixtureBuilder &)>;
    const struct
    {
        const char *what;
        Change change;
        int position;
        QString text;
    } cases[] = {
        {"no institution", [](auto &b) { b.remove(0x0008, 0x0080); }, 1, ""},
        {"address of two lines", [](auto &b) { b.set(0x0008, 0x0081, "1 Main Street\r\nNorthtown"); }, 2,
         "1 Main Street Northtown"},
        {"no operator", [](auto &b) { b.remove(0x0008, 0x1070); }, 3, ""},
        {"two operators", [](auto &b) { b.set(0x0008, 0x1070, "SMITH^ANN\\JONES^BO"); }, 3, "Op: SMITH^ANN"},
        {"no patient name", [](auto &b) { b.remove(0x0010, 0x0010); }, 4, ""},
        {"no birth date", [](auto &b) { b.remove(0x0010, 0x0030); }, 5, ""},
        {"birth date not a date", [](auto &b) { b.set(0x0010, 0x0030, "19611345"); }, 5, ""},
        {"no age", [](auto &b) { b.remove(0x0010, 0x1010); }, 5, "DOB: Mar 05 1961 Age: ? F"},
        {"no patient ID", [](auto &b) { b.remove(0x0010, 0x0020); }, 6, ""},
        {"no kVp, filter or grid",
         [](auto &b) { b.remove(0x0018, 0x0060).remove(0x0018, 0x7050).remove(0x0018, 0x1166); }, 12,
         "? kVp  Grid ?"},
        {"no model", [](auto &b) { b.remove(0x0008, 0x1090); }, 13, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto builder = knownImage();
        c.change(builder);
        const auto image = dress(builder, QSize(500, 1000));
        ASSERT_EQ(image->Labels().Count(), 17);
        EXPECT_EQ(image->Labels().Item(c.position)->Text(), c.text);
        // The lines around it are built as always.
        EXPECT_EQ(image->Labels().Item(11)->Text(), "WW: 4000 WL: 2000");
        EXPECT_EQ(image->Labels().Item(9)->Text(), "CC");
        EXPECT_EQ(image->SideCode(), 4);
    }
}

// An image that was never opened has no study facts. Its exam, laterality and view lines are
// empty, yet its name still comes from its own data, it aligns left with side code 0, and the
// build logs the function name and the instance UID.
TEST_F(AnnotationFixture, AnImageNotAmongTheOpenPatientsStillGetsEveryLabel)
{
    auto builder = knownImage();
    const auto image = imageOf(builder);   // not opened
    CreateImageAnnotations(*image, false, QSize(500, 1000));

    ASSERT_EQ(image->Labels().Count(), 17);
    for (int position : {7, 8, 9})
        EXPECT_EQ(image->Labels().Item(position)->Text(), "") << position;
    EXPECT_EQ(image->Labels().Item(4)->Text(), "DOE JANE MARIE");
    EXPECT_EQ(image->Labels().Item(1)->Alignment(), ViewerLabel::AlignLeft);
    EXPECT_EQ(image->SideCode(), 0);
    EXPECT_EQ(gWindowLabelIndex, 11);

    // The error log at ErrorLogPath must exist and be readable once the build has run.
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains("mDICOM CreateImageAnnotations")) << text.toStdString();
    EXPECT_TRUE(text.contains(builder.instanceUidValue())) << text.toStdString();
}

TEST(AnnotationTexts, WindowAndZoomAreWholeNumbersAndTenthsHalvesToEven)
{
    const struct
    {
        double width, level;
        QString text;
    } windows[] = {
        {4000, 2000, "WW: 4000 WL: 2000"},
        {-4000, 2000, "WW: -4000 WL: 2000"},
        {2500.5, 1234.5, "WW: 2500 WL: 1234"},
        {3.5, -0.4, "WW: 4 WL: 0"},
    };
    for (const auto &w : windows)
        EXPECT_EQ(WindowLabelText(w.width, w.level), w.text);

    const struct
    {
        double zoom;
        QString text;
    } zooms[] = {
        {1.0, "M1"}, {0.5, "M0.5"}, {0.25, "M0.2"}, {0.75, "M0.8"}, {2.0, "M2"}, {1.04, "M1"}, {12.36, "M12.4"},
    };
    for (const auto &z : zooms)
        EXPECT_EQ(ZoomLabelText(z.zoom), z.text) << z.zoom;
}

// Each way of changing the window, run on an image shown in a 500 x 1000 viewer, must leave the
// window label in step.
TEST_F(AnnotationFixture, EveryWindowChangeRewritesTheWindowLabel)
{
    using Operation = std::function<void(ViewerImage &)>;
    const struct
    {
        const char *what;
        Operation operation;
        QString text;
    } cases[] = {
        {"invert", [](ViewerImage &i) { i.SetWindowWidth(-i.WindowWidth()); }, "WW: -4000 WL: 2000"},
        {"preset", [](ViewerImage &i) { i.SetWindowWidth(600); i.SetWindowLevel(1800); }, "WW: 600 WL: 1800"},
        {"reset", [](ViewerImage &i) { i.SetWindow(100, -200); i.ResetDisplayValues(); }, "WW: 4000 WL: 2000"},
        {"batch without redraw",
         [](ViewerImage &i) {
             i.SetRedraw(false);
             // SetWindow takes the level first and the width second, as "WW: 2500 WL: 1234" shows.
             // The label holds the final values once redraw is switched back on.
             i.SetWindow(1234.5, 2500.5);
             i.SetRedraw(true);
         },
         "WW: 2500 WL: 1234"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        DicomViewer viewer;
        viewer.resize(500, 1000);
        const auto image = viewer.AddImage(dress(knownImage(), viewer.CellRectAt(0).size()));
        c.operation(*image);
        EXPECT_EQ(image->Labels().Item(gWindowLabelIndex)->Text(), c.text);
    }
}

// The screen set hides the geometry lines while the dark set shows them. The zoom label must keep
// counting while hidden, so it is right the moment it appears.
TEST_F(AnnotationFixture, TheZoomLabelIsKeptWhileHiddenAndRightWhenShownLater)
{
    auto screen = user().ScreenAnnotations();
    screen->SetFlagsFromMask(cScreenAnnotations::AllCategoriesMask);
    screen->SetGeometry(false);
    user().DarkAnnotations()->SetFlagsFromMask(cScreenAnnotations::AllCategoriesMask);

    DicomViewer viewer;
    viewer.resize(500, 1000);
    const auto image = viewer.AddImage(dress(knownImage(), viewer.CellRectAt(0).size()));
    // The index is set even though its label starts hidden.
    ASSERT_EQ(gZoomLabelIndex, 10);   // published although the label is hidden
    const auto zoom = image->Labels().Item(gZoomLabelIndex);
    EXPECT_FALSE(zoom->Visible());

    // The view freezes its fitted zoom, then a tool zooms in.
    const double fitted = image->FittedZoom();
    // Fitting is switched off before the zoom is set, so that SetZoom takes hold instead of the
    // fitted value.
    image->SetFitToCell(false);
    image->SetZoom(fitted);
    image->SetZoom(1.5);
    EXPECT_EQ(zoom->Text(), "M1.5");

    // The panes are hidden: the dark set shows the geometry lines.
    ApplyAnnotationSet(*image, *user().DarkAnnotations());
    EXPECT_TRUE(zoom->Visible());
    EXPECT_EQ(zoom->Text(), "M1.5");
    for (int position = 1; position <= 13; ++position)
        EXPECT_TRUE(image->Labels().Item(position)->Visible()) << position;

    image->SetFitToCell(true);
    // Fitting again recomputes the zoom for the 500 x 1000 cell: min(500 / 200, 1000 / 250) =
    // min(2.5, 4) = 2.5.
    EXPECT_EQ(zoom->Text(), "M2.5");
    ApplyAnnotationSet(*image, *screen);
    EXPECT_FALSE(zoom->Visible());
    // The screen set has every category but geometry, so the window line stays shown.
    EXPECT_TRUE(image->Labels().Item(11)->Visible());
}

// Adding an image already shown in another viewer yields a distinct image. It has its own
// annotation binding, so window and zoom changes on it rewrite only its own labels.
TEST_F(AnnotationFixture, ADisplayCopyIsBoundToItsOwnLabels)
{
    DicomViewer left;
    DicomViewer right;
    left.resize(500, 1000);
    right.resize(500, 1000);
    const auto original = left.AddImage(dress(knownImage(), left.CellRectAt(0).size()));
    const auto copy = right.AddImage(original);
    ASSERT_NE(copy, original);
    ASSERT_TRUE(ImageAnnotationsBinding::Of(*copy));
    EXPECT_NE(ImageAnnotationsBinding::Of(*copy), ImageAnnotationsBinding::Of(*original));

    copy->SetWindowWidth(-copy->WindowWidth());
    EXPECT_EQ(copy->Labels().Item(11)->Text(), "WW: -4000 WL: 2000");
    EXPECT_EQ(original->Labels().Item(11)->Text(), "WW: 4000 WL: 2000");
    copy->SetFitToCell(false);
    copy->SetZoom(0.5);
    EXPECT_EQ(copy->Labels().Item(10)->Text(), "M0.5");
    EXPECT_NE(original->Labels().Item(10)->Text(), "M0.5");

    // A copy in a lower cell places its own labels for it.
    right.SetGrid(2, 1);
    copy->SetFitToCell(true);
    // Two rows make the copy's cell 500 high, so its bottom group starts at 400 and its window
    // line sits at 430. The original stays at 830 in its 1000-high cell.
    EXPECT_LT(copy->Labels().Item(11)->Top(), original->Labels().Item(11)->Top());
}
