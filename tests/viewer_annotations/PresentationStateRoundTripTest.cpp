// A state saved from what an image shows comes back as it was: the reader's
// labels of every kind, the window and its inversion, the mirrors and turns,
// the shutter; the on-image annotation labels stay on the image and never go
// into the file; the file is a presentation state DCMTK's own tools accept
// and show with the same window and shutter; a failed save tells the reader
// and leaves the previous state.

#include "AnnotationTestSupport.h"

#include "ChildProcess.h"
#include "DcmtkTools.h"
#include "DicomViewer.h"
#include "DisplayShutter.h"
#include "ImageShutter.h"
#include "ImageStorePath.h"
#include "PresentationStateReader.h"
#include "PresentationStateWriter.h"
#include "RecordingMessageService.h"
#include "SavedPresentationState.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmpstat/dvpstat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

using namespace viewer;
using annotationtest::AnnotationFixture;
using dcmtktools::Pgm;
using dcmtktools::readPgm;
using dcmtktools::runTool;

namespace {

// The cell handed to each dressing: 500 wide and 1000 high.
constexpr QSize kCell(500, 1000);

// Gives each test its own temporary user folder and a message service that records what would be
// shown, so a test can count messages after each save.
class RoundTrip : public AnnotationFixture
{
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        ASSERT_TRUE(m_profile.isValid());
        user().SetUserDir(m_profile.path() + QLatin1Char('/'));
        // The fixture keeps a raw pointer while the service takes ownership, so m_messages is good
        // only until the service is replaced in TearDown.
        auto messages = std::make_unique<RecordingMessageService>();
        m_messages = messages.get();
        SetMessageService(std::move(messages));
    }
    void TearDown() override
    {
        // Removes the recorder installed in SetUp before the base fixture tears down.
        SetMessageService(nullptr);
        AnnotationFixture::TearDown();
    }

    // The trailing slash matches the form passed to SetUserDir.
    QString userDir() const { return m_profile.path() + QLatin1Char('/'); }
    // The study folder of `builder`'s image, made.
    QString studyFolder(const fixtures::DicomFixtureBuilder &builder) const
    {
        const QString folder = StudyFolderInStore(ImageStoreFolder(userDir()), builder.studyUidValue());
        // mkpath also succeeds when the folder already exists, so every helper may call this.
        QDir().mkpath(folder);
        return folder;
    }
    QString statePath(const fixtures::DicomFixtureBuilder &builder) const
    {
        // The study folder is made first, so the returned path can be opened or blocked with no
        // further set-up.
        studyFolder(builder);
        return UserPresentationStatePath(userDir(), builder.studyUidValue(), builder.instanceUidValue());
    }

    // Shown as ShowImage shows an image of the store (its study folder is there).
    std::shared_ptr<ViewerImage> shown(const fixtures::DicomFixtureBuilder &builder)
    {
        // Each call dresses the image afresh, so a state saved earlier is read back into the new
        // image.
        studyFolder(builder);
        return dress(builder, kCell);
    }

    static std::shared_ptr<ViewerLabel> label(int kind, double left, double top, double width, double height,
                                              const QString &tag, const QString &text = QString())
    {
        // Every label is tied to the image; the text defaults to empty for shapes that carry none.
        auto l = std::make_shared<ViewerLabel>();
        l->SetLabelType(kind);
        l->SetLeft(left);
        l->SetTop(top);
        l->SetWidth(width);
        l->SetHeight(height);
        l->SetTag(tag);
        l->SetText(text);
        l->SetImageTied(true);
        return l;
    }

    // The labels after the annotation labels.
    static std::vector<std::shared_ptr<ViewerLabel>> ownLabels(const ViewerImage &image)
    {
        // Filters by tag rather than by position; Labels() counts from 1.
        std::vector<std::shared_ptr<ViewerLabel>> own;
        for (int i = 1; i <= image.Labels().Count(); ++i)
            if (image.Labels().Item(i)->Tag() != AnnotationTag())
                own.push_back(image.Labels().Item(i));
        return own;
    }

    RecordingMessageService *m_messages = nullptr;

private:
    QTemporaryDir m_profile;
};

// Which pixel of the image is shown at each display corner.
std::vector<QPointF> cornersShown(const ViewerImage &image)
{
    // The last three arguments stay fixed, so only the flip and rotate states differ between two
    // images of the same size.
    const DisplayGeometry g(image.Columns(), image.Rows(), image.FlipState(), image.RotateState(), 1.0, 0.0, 0.0);
    const QSize size = g.displaySize();
    std::vector<QPointF> corners;
    // These are the centres of the top-left, top-right and bottom-left display pixels; three
    // corners are enough to tell any two different mirrored or turned pictures apart.
    for (QPointF p : {QPointF(0.5, 0.5), QPointF(size.width() - 0.5, 0.5), QPointF(0.5, size.height() - 0.5)})
        corners.push_back(g.displayToImage(p));
    return corners;
}

} // namespace

// Saves labels of each kind plus a window, checks that the annotation labels on screen are
// untouched, then dresses the image again and expects every drawn label back in order with the
// same box, tag and text.
TEST_F(RoundTrip, LabelsOfEveryKindAndTheWindowComeBackAndTheAnnotationsStay)
{
    auto builder = knownImage();   // 200 x 250
    auto image = shown(builder);
    // Before anything is drawn, the image holds only the annotation labels, AnnotationLabel::Count
    // of them.
    const int annotations = image->Labels().Count();
    ASSERT_EQ(annotations, AnnotationLabel::Count);

    // A measurement tag such as "109;20;1" comes with a text label tagged with the measurement's
    // text, "(1) 78 px", whose own text is the number; only the last note has a box.
    const std::vector<std::shared_ptr<ViewerLabel>> drawn = {
        label(LabelKind::Text, 20.5, 30.25, 0, 0, "TEXT", QString::fromUtf8("Verkalkung? \xC3\xA4\xC3\xB6")),
        label(LabelKind::Arrow, 100, 100, 20, 40, "ARROW"),
        label(LabelKind::Line, 10, 20, 50, 60, "109;20;1", "(1) 78 px"),
        label(LabelKind::Text, 60, 80, 0, 0, "(1) 78 px", "1"),
        label(LabelKind::Rectangle, 30, 40, 60, 30, "101;26;2", "(2) 1800 px"),
        label(LabelKind::Text, 90, 70, 0, 0, "(2) 1800 px", "2"),
        label(LabelKind::Ellipse, 50, 80, 100, 40, "105;1;3", "(3) 3141 px"),
        label(LabelKind::Text, 150, 120, 0, 0, "(3) 3141 px", "3"),
        label(LabelKind::Text, 5, 6, 40, 12, "TEXT", "boxed note"),
    };
    for (const auto &l : drawn)
        image->AddLabel(l);
    // The level comes first, then the width: 1234.5 comes back as WindowLevel and 456 as
    // WindowWidth.
    image->SetWindow(1234.5, 456);

    ASSERT_TRUE(SavePresentationState(*image, userDir()));
    // A good save shows no message.
    EXPECT_TRUE(m_messages->shown.empty());

    // The annotation labels are still shown, and windowing still writes into
    // the window line and not into the reader's own notes.
    ASSERT_EQ(image->Labels().Count(), annotations + int(drawn.size()));
    EXPECT_EQ(image->Labels().Item(1)->Tag(), AnnotationTag());
    // Level 1500 and width 300 must land in the window label as "WW: 300 WL: 1500", which shows
    // the annotation label is still at gWindowLabelIndex after saving.
    image->SetWindow(1500, 300);
    EXPECT_EQ(image->Labels().Item(gWindowLabelIndex)->Tag(), AnnotationTag());
    EXPECT_EQ(image->Labels().Item(gWindowLabelIndex)->Text(), "WW: 300 WL: 1500");
    EXPECT_EQ(drawn[0]->Text(), QString::fromUtf8("Verkalkung? \xC3\xA4\xC3\xB6"));

    // No annotation label went into the file.
    PresentationStateReader reader(builder.instanceUidValue(), 200, 250);
    reader.ReadFile(statePath(builder));
    // Equal counts mean none of the annotation labels was written.
    EXPECT_EQ(reader.Labels().size(), drawn.size());

    // A fresh dressing reads the saved file, so everything checked below comes from disk.
    const auto again = shown(builder);
    const auto back = ownLabels(*again);
    ASSERT_EQ(back.size(), drawn.size());
    for (size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(back[i]->LabelType(), drawn[i]->LabelType());
        EXPECT_NEAR(back[i]->Left(), drawn[i]->Left(), 1e-3);
        EXPECT_NEAR(back[i]->Top(), drawn[i]->Top(), 1e-3);
        EXPECT_NEAR(back[i]->Width(), drawn[i]->Width(), 1e-3);
        EXPECT_NEAR(back[i]->Height(), drawn[i]->Height(), 1e-3);
        EXPECT_EQ(back[i]->Tag(), drawn[i]->Tag());
        EXPECT_EQ(back[i]->Text(), drawn[i]->Text());
    }
    EXPECT_EQ(again->WindowLevel(), 1234.5);
    EXPECT_EQ(again->WindowWidth(), 456);
    EXPECT_TRUE(again->FitToCell());
}

// Builds the state in memory with PresentationStateWriter and reads the dataset straight back,
// with no file involved; the boxes stay zero, so only the points carry the shape.
TEST_F(RoundTrip, PolylinesAndPolygonsKeepTheirPoints)
{
    auto builder = knownImage();
    auto image = shown(builder);
    auto polyline = label(LabelKind::Polyline, 0, 0, 0, 0, "GRAPHIC");
    polyline->SetPoints({QPointF(1, 2), QPointF(30, 40), QPointF(50, 10)});
    auto polygon = label(LabelKind::Polygon, 0, 0, 0, 0, "GRAPHIC");
    polygon->SetPoints({QPointF(10, 10), QPointF(60, 15), QPointF(40, 70)});
    image->AddLabel(polyline);
    image->AddLabel(polygon);
    PresentationStateWriter writer(*image);
    const auto file = writer.Build();
    PresentationStateReader reader(builder.instanceUidValue(), 200, 250);
    reader.ReadDataSet(*file->getDataset());
    ASSERT_EQ(reader.Labels().size(), 2u);
    EXPECT_EQ(reader.Labels()[0]->LabelType(), LabelKind::Polyline);
    EXPECT_EQ(reader.Labels()[0]->Points(), polyline->Points());
    EXPECT_EQ(reader.Labels()[1]->LabelType(), LabelKind::Polygon);
    EXPECT_EQ(reader.Labels()[1]->Points(), polygon->Points());
}

TEST_F(RoundTrip, EveryMirrorAndTurnComesBackAsTheSamePicture)
{
    // Tries all sixteen flip and rotate states; a new instance on each pass gives each pass its
    // own state file.
    for (int flip = 0; flip < 4; ++flip) {
        for (int rotation = 0; rotation < 4; ++rotation) {
            SCOPED_TRACE(testing::Message() << "flip " << flip << " rotation " << rotation);
            auto builder = knownImage();
            builder.newInstance();
            auto image = shown(builder);
            image->SetFlipState(flip);
            image->SetRotateState(rotation);
            // Taken before saving, so the check compares pictures rather than the two states.
            const auto expected = cornersShown(*image);
            ASSERT_TRUE(SavePresentationState(*image, userDir()));

            const auto again = shown(builder);
            EXPECT_EQ(cornersShown(*again), expected);
        }
    }
    // The standard's form of a top-bottom mirror: a left-right one and a half turn.
    EXPECT_EQ(SpatialTransformOf(2, 0), (SpatialTransform{true, 180}));
    // Rotation state 1 alone is stored as 270 degrees without a mirror, and flip state 3 alone as
    // a plain half turn.
    EXPECT_EQ(SpatialTransformOf(0, 1), (SpatialTransform{false, 270}));
    EXPECT_EQ(SpatialTransformOf(3, 0), (SpatialTransform{false, 180}));
}

// A negative width marks an inverted window: SetWindow(1000, -400) is written as width "400" with
// Presentation LUT Shape INVERSE, and reading it back restores width -400 at level 1000.
TEST_F(RoundTrip, AnInvertedWindowIsSavedAsAnInversePresentation)
{
    auto builder = knownImage();
    auto image = shown(builder);
    image->SetWindow(1000, -400);
    ASSERT_TRUE(SavePresentationState(*image, userDir()));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(QFile::encodeName(statePath(builder)).constData()).good());
    OFString shape, width;
    // The result is not asserted; a missing element leaves shape empty, which fails the comparison
    // below.
    file.getDataset()->findAndGetOFString(DCM_PresentationLUTShape, shape);
    DcmItem *voi = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetSequenceItem(DCM_SoftcopyVOILUTSequence, voi).good());
    voi->findAndGetOFString(DCM_WindowWidth, width);
    EXPECT_EQ(shape, "INVERSE");
    EXPECT_EQ(width, "400");

    const auto again = shown(builder);
    EXPECT_EQ(again->WindowWidth(), -400);
    EXPECT_EQ(again->WindowLevel(), 1000);
}

TEST(DisplayShutterOfADrawing, PositionsAreWholeNumbersHalvesToEven)
{
    // Rectangles take left, top, width and height and keep edges: 100 + 200 gives right 300, and
    // 50 + 80 gives bottom 130.
    const DisplayShutter rectangle = DisplayShutter::FromRectangle(100, 50, 200, 80);
    EXPECT_EQ(rectangle.shape, DisplayShutter::Shape::Rectangular);
    EXPECT_EQ(rectangle.left, 100);
    EXPECT_EQ(rectangle.right, 300);
    EXPECT_EQ(rectangle.top, 50);
    EXPECT_EQ(rectangle.bottom, 130);
    // Drawn upwards: top 6.5 and height 5, each rounded, so bottom 6 + 5.
    const DisplayShutter halves = DisplayShutter::FromRectangle(10.5, 11.5, 20, -5);
    EXPECT_EQ(halves.left, 10);
    EXPECT_EQ(halves.right, 30);
    EXPECT_EQ(halves.top, 6);
    EXPECT_EQ(halves.bottom, 11);
    // 10.5 rounds to 10 and 20.5 to 20, halves going to even, so right is 30 and not 31.
    EXPECT_EQ(DisplayShutter::FromRectangle(10.5, 0, 20.5, 1).right, 30);   // 10 + 20

    // The box gives centre column 100 + 200 / 2 = 200 and centre row 50 + 81 / 2 = 90.5; the
    // fraction is kept until Whole().
    const DisplayShutter circle = DisplayShutter::FromEllipse(100, 50, 200, 81);
    EXPECT_EQ(circle.shape, DisplayShutter::Shape::Circular);
    EXPECT_EQ(circle.centreRow, 90.5);
    EXPECT_EQ(circle.Whole().centreRow, 90);   // a state holds whole numbers
    EXPECT_EQ(circle.centreColumn, 200);
    EXPECT_EQ(circle.radius, 100);     // 100.5
    // A box 101 across gives radius 51, so the half in 50.5 goes up here rather than to even.
    EXPECT_EQ(DisplayShutter::FromEllipse(0, 0, 101, 101).radius, 51);
}

// Writes each shutter into a state and checks that the DICOM text holds whole numbers: the
// rectangle's left 20.5 becomes 20, and its bottom, 30 + 150.5, becomes 180.
TEST_F(RoundTrip, BothShutterKindsComeBackAsWholeNumbers)
{
    for (const DisplayShutter &shutter :
         {DisplayShutter::FromRectangle(20.5, 30, 100, 150.5), DisplayShutter::FromEllipse(40, 60, 121, 120)}) {
        auto builder = knownImage();
        builder.newInstance();
        auto image = shown(builder);
        WriteShutter(*image, shutter);
        ASSERT_TRUE(SavePresentationState(*image, userDir()));

        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(QFile::encodeName(statePath(builder)).constData()).good());
        DcmDataset &set = *file.getDataset();
        OFString text;
        if (shutter.shape == DisplayShutter::Shape::Rectangular) {
            set.findAndGetOFString(DCM_ShutterLeftVerticalEdge, text);
            EXPECT_EQ(text, "20");
            set.findAndGetOFString(DCM_ShutterLowerHorizontalEdge, text);
            EXPECT_EQ(text, "180");
        } else {
            // The centre is stored row first: the ellipse 40, 60, 121, 120 has row 60 + 60 = 120
            // and column 40 + 60.5 = 100.5, which is written as 100.
            set.findAndGetOFStringArray(DCM_CenterOfCircularShutter, text);
            EXPECT_EQ(text, "120\\100");   // 120, 100.5
            // Half of 121 is 60.5, which is stored as 61.
            set.findAndGetOFString(DCM_RadiusOfCircularShutter, text);
            EXPECT_EQ(text, "61");         // 61
        }
        const auto again = shown(builder);
        // Read back, the shutter equals its whole-number form, not the fractional one that was
        // drawn.
        EXPECT_EQ(ShutterOf(*again), shutter.Whole());
    }
}

// DCMTK's own presentation state writes each shutter kind, and the reader must see the same edges,
// centre, radius and presentation value.
TEST_F(RoundTrip, ShuttersWrittenByDcmtkReadAsTheSameShutter)
{
    auto builder = knownImage();
    std::unique_ptr<DcmFileFormat> imageFile = builder.build();
    for (int kind = 0; kind < 2; ++kind) {
        DVPresentationState state;
        ASSERT_TRUE(state.createFromImage(*imageFile->getDataset()).good());
        // DCMTK's setRectShutter takes the left, right, upper and lower edges; setCircularShutter
        // takes the centre column, the centre row and the radius.
        if (kind == 0)
            ASSERT_TRUE(state.setRectShutter(11, 120, 22, 230).good());
        else
            ASSERT_TRUE(state.setCircularShutter(90, 100, 45).good());
        state.setShutterPresentationValue(0xFFFF);
        DcmDataset set;
        ASSERT_TRUE(state.write(set, OFTrue).good());
        PresentationStateReader reader(builder.instanceUidValue(), 200, 250);
        reader.ReadDataSet(set);
        ASSERT_TRUE(reader.Shutter().has_value());
        DisplayShutter expected;
        if (kind == 0) {
            expected = DisplayShutter{DisplayShutter::Shape::Rectangular, 11, 22, 120, 230, 0, 0, 0, 0xFFFF};
        } else {
            expected.shape = DisplayShutter::Shape::Circular;
            expected.centreColumn = 90;
            expected.centreRow = 100;
            expected.radius = 45;
            expected.presentationValue = 0xFFFF;
        }
        EXPECT_EQ(*reader.Shutter(), expected);
    }
}

// A failed save shows one message and leaves the file of the last good save unchanged, byte for
// byte.
TEST_F(RoundTrip, AFailedSaveIsToldAndKeepsThePreviousState)
{
    auto builder = knownImage();
    auto image = shown(builder);
    image->AddLabel(label(LabelKind::Text, 1, 2, 0, 0, "TEXT", "first"));
    ASSERT_TRUE(SavePresentationState(*image, userDir()));
    QFile saved(statePath(builder));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray before = saved.readAll();
    saved.close();

    // The image lost what a state must name: nothing is replaced.
    image->Data().item()->findAndDeleteElement(DCM_SOPClassUID);
    // A second label is added so that an unchanged file cannot just be the same state saved again.
    image->AddLabel(label(LabelKind::Text, 1, 2, 0, 0, "TEXT", "second"));
    EXPECT_FALSE(SavePresentationState(*image, userDir()));
    ASSERT_EQ(m_messages->shown.size(), 1u);
    EXPECT_TRUE(m_messages->shown[0].text.startsWith("The presentation state could not be saved"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), before);
    saved.close();

    // A file that cannot take the place of the old one leaves no half file behind.
    auto other = knownImage();
    other.newInstance();
    auto second = shown(other);
    // A folder under the state's own path turns that path into a directory, so no new file can
    // take its place.
    QDir().mkpath(statePath(other) + "/blocked");
    EXPECT_FALSE(SavePresentationState(*second, userDir()));
    // Each failure adds exactly one message.
    EXPECT_EQ(m_messages->shown.size(), 2u);
    // The study folder must then hold no file, hidden ones included, so no partly written file is
    // left behind.
    EXPECT_TRUE(QDir(studyFolder(other)).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// Every save gets a new SOP Instance UID, and a reset removes the file even when only its owner
// may read it.
TEST_F(RoundTrip, ResetDeletesTheStateAndSavingAgainGivesANewInstance)
{
    auto builder = knownImage();
    auto image = shown(builder);
    ASSERT_TRUE(SavePresentationState(*image, userDir()));
    // Reads the UID of whatever file is at the state path now.
    const auto uidOf = [&] {
        DcmFileFormat file;
        OFString uid;
        file.loadFile(QFile::encodeName(statePath(builder)).constData());
        file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
        return uid;
    };
    const OFString first = uidOf();
    ASSERT_TRUE(SavePresentationState(*image, userDir()));
    EXPECT_NE(uidOf(), first);
    QFile(statePath(builder)).setPermissions(QFileDevice::ReadOwner);
    ResetPresentationState(*image, userDir());
    EXPECT_FALSE(QFile::exists(statePath(builder)));
    ResetPresentationState(*image, userDir());   // nothing there: no error
}

// DCMTK's dcmpschk must accept the saved state, and dcmp2pgm must render the image through it and
// hand back the same shutter and window in the state it saves.
TEST_F(RoundTrip, DcmtkChecksTheStateAndShowsItWithTheSameWindowAndShutter)
{
    // Each column its own value: 1000 + 10 x column (12 bits stored).
    auto builder = knownImage();
    builder.pixels([](int x, int) { return quint16(1000 + 10 * x); });
    // The image is written into the study folder so that dcmp2pgm has a file to render.
    const QString imagePath = builder.writeInto(studyFolder(builder));
    auto image = shown(builder);
    image->AddLabel(label(LabelKind::Rectangle, 30, 40, 60, 30, "GRAPHIC"));
    image->AddLabel(label(LabelKind::Ellipse, 50, 80, 100, 40, "105;1;3", "(3) 3141 px"));
    image->AddLabel(label(LabelKind::Text, 150, 120, 0, 0, "(3) 3141 px", "3"));
    image->AddLabel(label(LabelKind::Text, 5, 6, 40, 12, "TEXT", "note"));
    image->AddLabel(label(LabelKind::Arrow, 100, 100, 20, 40, "ARROW"));
    const double centre = 1800, width = 1000;   // columns 30 to 130 of 200
    image->SetWindow(centre, width);

    QTemporaryDir out;
    for (const DisplayShutter &shutter :
         {DisplayShutter{DisplayShutter::Shape::Rectangular, 40, 50, 150, 200, 0, 0, 0, 0},
          DisplayShutter::FromEllipse(50, 75, 100, 100)}) {
        WriteShutter(*image, shutter);
        ASSERT_TRUE(SavePresentationState(*image, userDir()));
        const QString state = statePath(builder);

        int code = 0;
        // A zero exit code and no "Error" in the output count as acceptance.
        const QString check = runTool("dcmpschk", {state}, code);
        EXPECT_EQ(code, 0) << check.toStdString();
        EXPECT_FALSE(check.contains("Error", Qt::CaseInsensitive)) << check.toStdString();

        // DCMTK shows the image with the state and saves the state as it took it.
        const QString pgm = out.filePath("shown.pgm");
        const QString taken = out.filePath("taken.pr");
        // Removing the last pass's output makes the load below fail if dcmp2pgm did not save this
        // pass's state.
        QFile::remove(taken);
        const QString shownText = runTool("dcmp2pgm", {"-p", state, "+S", taken, imagePath, pgm}, code);
        ASSERT_EQ(code, 0) << shownText.toStdString();
        const std::optional<Pgm> picture = readPgm(pgm);
        ASSERT_TRUE(picture.has_value());
        ASSERT_EQ(picture->columns, 200);
        ASSERT_EQ(picture->rows, 250);
        // Columns on both sides of the window's edges at 30 and 130, plus both edges of the image.
        for (int x : {0, 29, 35, 60, 80, 100, 125, 131, 199}) {
            const double value = 1000 + 10 * x;
            // This is the DICOM linear window. Column 80 holds 1800, giving (1800 - 1799.5) / 999
            // + 0.5 = 0.5005, about 127.6 grey; column 29 clamps to 0 and column 131 to 255. Two
            // greys of slack allow for rounding.
            const double expected = std::clamp((value - (centre - 0.5)) / (width - 1) + 0.5, 0.0, 1.0) * 255.0;
            EXPECT_NEAR(picture->grey(x, 100), expected, 2.0) << "column " << x;
        }

        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(QFile::encodeName(taken).constData()).good());
        // Both shutters are whole already (the circle has centre column 100, centre row 125 and
        // radius 50), so the shutter must come back exactly.
        EXPECT_EQ(ReadDisplayShutter(*file.getDataset()), shutter);
        PresentationStateReader reader(builder.instanceUidValue(), 200, 250);
        reader.ReadDataSet(*file.getDataset());
        ASSERT_TRUE(reader.Window().has_value());
        EXPECT_EQ(reader.Window()->width, width);
        EXPECT_EQ(reader.Window()->level, centre);
    }
}

// Zoom and scroll, for rotations 0 and 1, are saved as a displayed area in magnify mode with
// factor 2, and they are restored when the image is dressed again.
TEST_F(RoundTrip, TheZoomedAndScrolledPartComesBackAsTheDisplayedArea)
{
    for (int rotation : {0, 1}) {
        SCOPED_TRACE(rotation);
        auto builder = knownImage();   // 200 x 250
        builder.newInstance();
        DicomViewer viewer;
        // The viewer is sized to the cell, so the image added to it gets that cell, as the
        // assertion confirms.
        viewer.resize(kCell);
        auto image = viewer.AddImage(shown(builder));
        ASSERT_EQ(image->CellSize(), kCell);
        image->SetRotateState(rotation);
        image->SetFitToCell(false);
        image->SetZoom(2.0);
        image->SetScrollX(100);
        image->SetScrollY(50);
        ASSERT_TRUE(SavePresentationState(*image, userDir()));

        PresentationStateReader reader(builder.instanceUidValue(), 200, 250);
        reader.ReadFile(statePath(builder));
        ASSERT_TRUE(reader.DisplayedArea().has_value());
        EXPECT_EQ(reader.DisplayedArea()->mode, PresentationArea::SizeMode::Magnify);
        EXPECT_EQ(reader.DisplayedArea()->magnification, 2.0);

        const auto again = shown(builder);
        // The image comes back unfitted, so the displayed area, rather than fit to cell, decides
        // what is shown.
        EXPECT_FALSE(again->FitToCell());
        EXPECT_EQ(again->RotateState(), rotation);
        EXPECT_NEAR(again->Zoom(), 2.0, 1e-6);
        EXPECT_NEAR(again->ScrollX(), 100, 1e-6);
        EXPECT_NEAR(again->ScrollY(), 50, 1e-6);
    }
}
