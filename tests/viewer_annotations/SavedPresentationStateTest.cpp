// The graphics of an image's saved presentation state: read back after the
// seventeen annotation labels in the shapes the reader drew them, with their
// tags; damaged objects and files left out without stopping the build; never
// on film.

#include "AnnotationTestSupport.h"

#include "DicomUid.h"
#include "ErrorLog.h"
#include "ImageAnnotations.h"
#include "PresentationStateFile.h"
#include "ViewerGlobals.h"

#include <dcmtk/dcmpstat/dvpstat.h>
#include <dcmtk/dcmpstat/dvpsgr.h>
#include <dcmtk/dcmpstat/dvpstx.h>

#include <QDir>
#include <QFile>
#include <QPointF>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace viewer;
using annotationtest::AnnotationFixture;
using namespace pstest;

namespace {

// The values that expectLabels compares for one saved label.
struct ExpectedLabel
{
    int kind;
    double left, top, width, height;
    QString tag;
    QString text;
};

// Each test writes a state file by hand into its own temporary user folder, then dresses the image
// to see what is read.
class SavedState : public AnnotationFixture
{
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        ASSERT_TRUE(m_profile.isValid());
        user().SetUserDir(m_profile.path() + QLatin1Char('/'));
        gShowAnnotations = false;   // told apart from a switch never set
    }

    // Where the state of `builder`'s image is kept.
    QString statePath(const fixtures::DicomFixtureBuilder &builder) const
    {
        // The layout is <profile>/images/<study UID>/<instance UID>.pr; the folder is made so the
        // file can be written at once.
        const QString images = JoinPathComponent(m_profile.path(), "images");
        const QString folder = JoinPathComponent(images, builder.studyUidValue());
        QDir().mkpath(folder);
        return JoinPathComponent(folder, builder.instanceUidValue() + ".pr");
    }

    // The image of `builder`, not fitted, dressed for the screen or film.
    std::shared_ptr<ViewerImage> build(const fixtures::DicomFixtureBuilder &builder, bool forPrint = false)
    {
        auto image = imageOf(builder);
        // Fit is turned off before dressing, so FitToCell being true afterwards can only come from
        // a state.
        image->SetFitToCell(false);
        open(builder, knownFacts());
        // Dresses the image for film or for the screen, as forPrint says, in a 500 by 1000 cell;
        // any saved state is read in this step.
        CreateImageAnnotations(*image, forPrint, QSize(500, 1000));
        return image;
    }

    static QString logText()
    {
        QFile log(ErrorLogPath());
        // A missing log reads as empty; tests note its size first and keep only what was added,
        // using mid().
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    static void expectLabels(const ViewerImage &image, const std::vector<ExpectedLabel> &expected)
    {
        // The total is checked first, so a missing or extra label fails before any item is read.
        ASSERT_EQ(image.Labels().Count(), AnnotationLabel::Count + int(expected.size()));
        for (size_t i = 0; i < expected.size(); ++i) {
            // Labels count from 1, and the saved ones follow the AnnotationLabel::Count annotation
            // labels, so the first is at Count + 1.
            const int position = AnnotationLabel::Count + 1 + int(i);
            SCOPED_TRACE(position);
            const auto label = image.Labels().Item(position);
            const ExpectedLabel &e = expected[i];
            EXPECT_EQ(label->LabelType(), e.kind);
            EXPECT_NEAR(label->Left(), e.left, 1e-3);
            EXPECT_NEAR(label->Top(), e.top, 1e-3);
            EXPECT_NEAR(label->Width(), e.width, 1e-3);
            EXPECT_NEAR(label->Height(), e.height, 1e-3);
            EXPECT_EQ(label->Tag(), e.tag);
            EXPECT_EQ(label->Text(), e.text);
            EXPECT_TRUE(label->ImageTied());
        }
    }

    // The annotation build's own steps all ran.
    static void expectDressed(const ViewerImage &image)
    {
        EXPECT_EQ(image.SideCode(), 4);
        // The labels stay hidden because SetUp switched annotations off.
        EXPECT_FALSE(image.LabelsVisible());
        for (int position = 1; position <= AnnotationLabel::Count; ++position)
            EXPECT_EQ(image.Labels().Item(position)->Tag(), AnnotationTag()) << position;
    }

private:
    QTemporaryDir m_profile;
};

} // namespace

// Writes eleven entries and a window, and expects the ten that belong to this image back in file
// order after the seventeen annotation labels, each in the reader's own shape.
TEST_F(SavedState, TheGraphicsFollowTheSeventeenLabelsInTheShapesTheReaderDrew)
{
    auto builder = knownImage();   // 200 columns, 250 rows
    // It refers only to another image, so it is not shown.
    Entry other = graphic("POLYLINE", {1, 1, 5, 5});
    other.images = QStringList{"1.2.3.4.5"};
    // Display units span the whole 200 by 250 image: 0.25, 0.5 to 0.5, 1.0 gives 50, 125 to 100,
    // 250, so width 50 and height 125.
    Entry display = graphic("POLYLINE", {0.25, 0.5, 0.5, 1.0}, QString("GRAPHIC"));
    display.graphic->units = "DISPLAY";
    // Centre 100, 100 with edge point 110, 100 is radius 10, giving an ellipse at 90, 90 of 20 by
    // 20; its references include this image.
    Entry mine = graphic("CIRCLE", {100, 100, 110, 100}, QString("101;26;2"));
    mine.images = QStringList{"1.2.3.4.5", builder.instanceUidValue()};
    // Five points closing a box become a rectangle at 30, 40 of 60 by 30, and with no tag the
    // label takes the layer name.
    Entry layered = graphic("POLYLINE", {30, 40, 90, 40, 90, 70, 30, 70, 30, 40});
    layered.layer = "REGIONS";

    // The arrow's box runs from its head at 100, 100 to its tail at 120, 140, giving 20 by 40. The
    // distance from 10, 20 to 60, 80 is 50 by 60 and takes the text of the note tagged with its
    // own text. The ellipse's axes, 50 to 150 across and 80 to 120 down, give 50, 80 of 100 by 40.
    StateFile()
        // The arrow of a note runs from its head (second point) to its tail.
        .add(graphic("POLYLINE", {120, 140, 100, 100}, QString("ARROW")))
        .add(note("Mass?", QPointF(20, 30), QString("TEXT")))
        // A distance and its number label.
        .add(graphic("POLYLINE", {10, 20, 60, 80}, QString("109;20;1")))
        .add(note("1", QPointF(-40, -30), QString("(1) 78 px")))
        // A rectangle saved as a closed outline, its tag from the layer.
        .add(layered)
        .add(graphic("ELLIPSE", {50, 100, 150, 100, 100, 80, 100, 120}, QString("GRAPHIC")))
        .add(other)     // another image's: not shown
        .add(display)   // a quarter to a half across, half to all the way down
        .add(mine)
        .add(graphic("POLYLINE", {10, 10, 20, 10, 30, 30}, QString("")))   // open: a line of its first two points
        .add(graphic("POINT", {7, 9}, QString("GRAPHIC")))
        .window(300, 1500)
        .write(statePath(builder));

    const auto image = build(builder);
    expectLabels(*image, {
                             {LabelKind::Arrow, 100, 100, 20, 40, "ARROW", ""},
                             {LabelKind::Text, 20, 30, 0, 0, "TEXT", "Mass?"},
                             {LabelKind::Line, 10, 20, 50, 60, "109;20;1", "(1) 78 px"},
                             {LabelKind::Text, -40, -30, 0, 0, "(1) 78 px", "1"},
                             {LabelKind::Rectangle, 30, 40, 60, 30, "REGIONS", ""},
                             {LabelKind::Ellipse, 50, 80, 100, 40, "GRAPHIC", ""},
                             {LabelKind::Line, 50, 125, 50, 125, "GRAPHIC", ""},
                             {LabelKind::Ellipse, 90, 90, 20, 20, "101;26;2", ""},
                             {LabelKind::Line, 10, 10, 10, 0, "", ""},
                             {LabelKind::Line, 7, 9, 0, 0, "GRAPHIC", ""},
                         });
    // A note is written larger than a measurement's number.
    EXPECT_DOUBLE_EQ(image->Labels().Item(19)->FontSize(), 250 / 100.0 * 1.5);
    // Item 19 is the note "Mass?" and item 21 is the measurement's number; both sizes scale with
    // the 250 rows, giving 3.75 and 3.125.
    EXPECT_DOUBLE_EQ(image->Labels().Item(21)->FontSize(), 250 / 100.0 * 1.25);
    // The saved state turned fit on, after build() had turned it off.
    EXPECT_TRUE(image->FitToCell());
    EXPECT_EQ(image->WindowWidth(), 300);
    EXPECT_EQ(image->WindowLevel(), 1500);
    // Width 300 and level 1500 also reach the window label.
    EXPECT_EQ(image->Labels().Item(gWindowLabelIndex)->Text(), "WW: 300 WL: 1500");
    expectDressed(*image);
    // Nothing was logged, so no object counted as damaged.
    EXPECT_FALSE(logText().contains("CreateImageAnnotations")) << logText().toStdString();
}

// Display units measure the displayed area rather than the whole image: the area 51, 101 to 150,
// 200 is 100 columns by 100 rows, with display 0 landing at 50, 100 and display 1 at 150, 200.
TEST_F(SavedState, TheDisplayedAreaScalesDisplayUnits)
{
    auto builder = knownImage();
    Entry display = graphic("POLYLINE", {0.0, 0.0, 1.0, 1.0}, QString("GRAPHIC"));
    display.graphic->units = "DISPLAY";
    Entry box;
    // The text box from 0.5 to 1.0 therefore spans 100, 150 to 150, 200, which is 50 by 50; being
    // untagged, it takes the layer name as its tag.
    box.text = Text{"here", QPointF(0.5, 0.5), QPointF(1.0, 1.0), std::nullopt, "DISPLAY"};
    StateFile().add(display).add(box).displayedArea(51, 101, 150, 200).write(statePath(builder));

    const auto image = build(builder);
    expectLabels(*image, {
                             {LabelKind::Line, 50, 100, 100, 100, "GRAPHIC", ""},
                             {LabelKind::Text, 100, 150, 50, 50, "GRAPHIC", "here"},
                         });
}

// Each damaged object sits between a good measurement line and its number. Only the damaged object
// is left out, the pair still joins, and the log names the reason and the file.
TEST_F(SavedState, ADamagedObjectIsLeftOutAndTheRestIsShown)
{
    Entry noType = graphic("", {1, 2, 3, 4});
    Entry wrongCount = graphic("POLYLINE", {1, 2, 3, 4, 5, 6});
    // Six values make three points, against four stated.
    wrongCount.graphic->statedPoints = 4;
    Entry badUnits = graphic("POLYLINE", {1, 2, 3, 4});
    badUnits.graphic->units = "MM";
    Entry placeless;
    placeless.text = Text{"nowhere", std::nullopt, std::nullopt, std::nullopt, "PIXEL"};
    Entry measuredBox;
    // A box in millimetres, which the reader cannot place.
    measuredBox.text = Text{"in millimetres", QPointF(1, 1), QPointF(9, 9), std::nullopt, "MM"};
    const struct
    {
        const char *what;
        Entry entry;
        QString logged;
    } cases[] = {
        {"polyline of one point", graphic("POLYLINE", {5, 5}), "POLYLINE needs 2 points, it has 1"},
        {"interpolated of one point", graphic("INTERPOLATED", {5, 5}), "INTERPOLATED needs 2 points, it has 1"},
        {"circle without its edge", graphic("CIRCLE", {5, 5}), "CIRCLE needs 2 points, it has 1"},
        {"ellipse of three points", graphic("ELLIPSE", {1, 2, 3, 4, 5, 6}), "ELLIPSE needs 4 points, it has 3"},
        {"odd number of coordinates", graphic("POLYLINE", {1, 2, 3}), "an odd number of coordinates (3)"},
        {"no coordinates", graphic("POLYLINE", {}), "it has no graphic data"},
        {"no type", noType, "it has no graphic type"},
        {"unknown type", graphic("SPLINE", {1, 2, 3, 4}), "unknown graphic type SPLINE"},
        {"count that disagrees", wrongCount, "4 points stated, 3 given"},
        {"units of neither kind", badUnits, "neither PIXEL nor DISPLAY"},
        {"text without box or anchor", placeless, "neither a box nor an anchor point"},
        {"text box of other units", measuredBox, "its box or anchor point does not read"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto builder = knownImage();
        StateFile()
            .add(graphic("POLYLINE", {1, 2, 11, 22}, QString("109;18;1")))
            .add(c.entry)
            .add(note("1", QPointF(3, 4), QString("(1) 15 px")))
            .write(statePath(builder));
        // Only log lines written after this point belong to this case.
        const qint64 logged = logText().size();

        const auto image = build(builder);
        expectLabels(*image, {
                                 {LabelKind::Line, 1, 2, 10, 20, "109;18;1", "(1) 15 px"},
                                 {LabelKind::Text, 3, 4, 0, 0, "(1) 15 px", "1"},
                             });
        expectDressed(*image);
        const QString lines = logText().mid(logged);
        // The one damaged object produces exactly one line from the dressing.
        EXPECT_EQ(lines.count("mDICOM CreateImageAnnotations"), 1) << lines.toStdString();
        EXPECT_TRUE(lines.contains(c.logged)) << lines.toStdString();
        EXPECT_TRUE(lines.contains(builder.instanceUidValue() + ".pr")) << lines.toStdString();
    }
}

// A file that does not read adds no labels and leaves fit off, yet the image is still dressed and
// the log names the file.
TEST_F(SavedState, AStateThatDoesNotReadIsLoggedAndTheImageIsStillDressed)
{
    const struct
    {
        const char *what;
        QByteArray content;
    } cases[] = {
        {"not DICOM", "this is not a presentation state"},
        {"cut short", QByteArray(128, '\0') + "DICM" + QByteArray("\x02\x00\x10\x00UI\x40\x00", 8)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto builder = knownImage();
        QFile file(statePath(builder));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
        file.close();
        const qint64 logged = logText().size();

        const auto image = build(builder);
        EXPECT_EQ(image->Labels().Count(), AnnotationLabel::Count);
        expectDressed(*image);
        // Fit stays off as build() set it, because nothing was read.
        EXPECT_FALSE(image->FitToCell());
        const QString lines = logText().mid(logged);
        EXPECT_TRUE(lines.contains("mDICOM CreateImageAnnotations")) << lines.toStdString();
        EXPECT_TRUE(lines.contains(builder.instanceUidValue() + ".pr")) << lines.toStdString();
    }
}

// On film the state is ignored: there are no saved labels, fit is untouched, and the image's own
// window stays rather than width 300.
TEST_F(SavedState, OnlyTheScreenGetsTheSavedGraphics)
{
    auto builder = knownImage();
    StateFile()
        .add(graphic("POLYLINE", {120, 140, 100, 100}, QString("ARROW")))
        .window(300, 1500)
        .write(statePath(builder));

    const auto film = build(builder, true);
    EXPECT_EQ(film->Labels().Count(), AnnotationLabel::Count);
    EXPECT_FALSE(film->FitToCell());
    EXPECT_EQ(film->WindowWidth(), 4000);

    const auto screen = build(builder, false);
    EXPECT_EQ(screen->Labels().Count(), AnnotationLabel::Count + 1);
    // Position 18 is the first after the seventeen annotation labels.
    EXPECT_EQ(screen->Labels().Item(18)->LabelType(), LabelKind::Arrow);

    // Without a saved state nothing follows and the fit is left alone.
    ASSERT_TRUE(QFile::remove(statePath(builder)));
    const auto plain = build(builder, false);
    EXPECT_EQ(plain->Labels().Count(), AnnotationLabel::Count);
    EXPECT_FALSE(plain->FitToCell());
    // Without a file, nothing is logged either.
    EXPECT_FALSE(logText().contains("CreateImageAnnotations")) << logText().toStdString();
}

// A study UID that cannot form a path is never used to look for a state; the image is dressed
// plainly and the log names the Study Instance UID.
TEST_F(SavedState, AnImageWhoseUidsCannotBeAPathIsDressedWithoutLookingForAState)
{
    auto builder = knownImage();
    // (0020,000D) is the Study Instance UID, set here to a value that climbs out of the store
    // folder.
    builder.set(0x0020, 0x000D, "../../elsewhere");
    const auto image = build(builder);
    EXPECT_EQ(image->Labels().Count(), AnnotationLabel::Count);
    expectDressed(*image);
    EXPECT_TRUE(logText().contains("Study Instance UID")) << logText().toStdString();
}

// A state made with DCMTK's presentation state class reads back like one of the project's own. It
// has a layer, objects for this image and for all images, a text anchored in display units, and a
// window.
TEST_F(SavedState, AStateWrittenByAnotherStandardWriterReadsBack)
{
    auto builder = knownImage();
    const std::unique_ptr<DcmFileFormat> imageFile = builder.build();
    DVPresentationState state;
    ASSERT_TRUE(state.createFromImage(*imageFile->getDataset()).good());
    // Attaching the image lets objects bound to the current image refer to it.
    ASSERT_TRUE(state.attachImage(imageFile.get(), OFFalse).good());
    ASSERT_TRUE(state.addGraphicLayer("REGIONS").good());
    const size_t layer = state.getGraphicLayerIndex("REGIONS");

    DVPSGraphicObject *outline = state.addGraphicObject(layer, DVPSB_currentImage);
    ASSERT_NE(outline, nullptr);
    // Five corners closing on the first, read back as a rectangle at 30, 40 of 60 by 30.
    const Float32 corners[] = {30, 40, 90, 40, 90, 70, 30, 70, 30, 40};
    ASSERT_TRUE(outline->setData(5, corners, DVPSA_pixels).good());
    ASSERT_TRUE(outline->setGraphicType(DVPST_polyline).good());
    DVPSGraphicObject *circle = state.addGraphicObject(layer, DVPSB_allImages);
    // Centre 100, 100 with edge 100, 110 gives radius 10, so an ellipse at 90, 90 of 20 by 20.
    const Float32 round[] = {100, 100, 100, 110};
    ASSERT_TRUE(circle->setData(2, round, DVPSA_pixels).good());
    ASSERT_TRUE(circle->setGraphicType(DVPST_circle).good());
    DVPSTextObject *text = state.addTextObject(layer, DVPSB_currentImage);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(text->setText("Calcifications").good());
    // The display point 0.1, 0.2 on the 200 by 250 image is 20, 50.
    ASSERT_TRUE(text->setAnchorPoint(0.1, 0.2, DVPSA_display, OFFalse).good());
    // DCMTK takes the centre and then the width, so this is level 1500 and width 300.
    ASSERT_TRUE(state.setVOIWindow(1500, 300, nullptr, DVPSB_currentImage).good());

    DcmFileFormat out;
    ASSERT_TRUE(state.write(*out.getDataset(), OFTrue).good());
    ASSERT_TRUE(out.saveFile(QFile::encodeName(statePath(builder)).constData(), EXS_LittleEndianExplicit).good());

    const auto image = build(builder);
    expectLabels(*image, {
                             // The writer keeps this image's objects apart from those of all images.
                             {LabelKind::Rectangle, 30, 40, 60, 30, "REGIONS", ""},
                             {LabelKind::Text, 20, 50, 0, 0, "REGIONS", "Calcifications"},
                             {LabelKind::Ellipse, 90, 90, 20, 20, "REGIONS", ""},
                         });
    EXPECT_EQ(image->WindowWidth(), 300);
    EXPECT_EQ(image->WindowLevel(), 1500);
    expectDressed(*image);
}
