// A saved presentation state beside an image of an opened patient comes back
// when the viewer shows the image: the reader's arrow and rectangle follow
// the seventeen annotation labels; an image without one shows only those.
#include "PresentationStateFile.h"
#include "WorkstationFixture.h"

#include <PatientManagerForm.h>
#include <cPatientItems.h>

#include <AppState.h>
#include <DicomViewer.h>
#include <ImageAnnotations.h>
#include <MeasurementLabels.h>
#include <MouseTools.h>
#include <ViewerGlobals.h>
#include <ViewerImage.h>
#include <ViewerLabel.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QDir>
#include <QFileInfo>
#include <QtTest/QTest>

using fixtures::DicomFixtureBuilder;
using namespace pstest;

namespace {

class SavedStateOnScreen : public WorkstationFixture
{
protected:
    // The fixture's ASSERTs stop the test at the first failed step, and the steps depend on one
    // another in order. The study is registered in the store first. The pattern is confirmed and
    // the user logs in. The viewport window must be exposed before the study row is looked up and
    // double-clicked. The last check shows that the double-click put PS-1 into gPatients, which
    // every test relies on.
    void SetUp() override
    {
        WorkstationFixture::SetUp();
        exam = RegisteredStore::study("PS-1", "DOE^JANE", QDate(2024, 5, 7), 4);
        ASSERT_TRUE(store->registerImages(exam));
        confirmPatternToday();
        ASSERT_TRUE(login());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&DefaultViewportForm()));
        const int row = rowOf("PS-1", QDate(2024, 5, 7));
        // rowOf counts a row above zero as found, so zero or a negative row means the study list
        // does not show the study.
        ASSERT_GT(row, 0);
        DefaultPatientManagerForm().lvStudies_DblClick(row, 1);
        ASSERT_TRUE(gPatients && gPatients->Exists(QStringLiteral("PS-1")));
    }

    // Looks for the image whose two tag values, joined, spell the view. For example "L" and "CC"
    // give "LCC". The first builder that matches is returned. An unknown view throws, and gtest
    // reports the throw as a failure of the test.
    const DicomFixtureBuilder &image(const QString &view) const
    {
        for (const auto &builder : exam)
            if (builder.value(0x0020, 0x0062) + builder.value(0x0018, 0x5101) == view)
                return builder;
        throw std::runtime_error("no such view");
    }
    static QString keyOf(const DicomFixtureBuilder &b)
    {
        // The show key is the patient ID, the study UID and the instance UID, joined by
        // semicolons. ShowImage takes this form.
        return b.value(0x0010, 0x0020) + ';' + b.studyUidValue() + ';' + b.instanceUidValue();
    }
    // The state file lives under the user's folder, at images/<study UID>/<instance UID>.pr,
    // beside the .dcm of the same instance.
    static QString statePath(const DicomFixtureBuilder &b)
    {
        const QString folder = QDir(gCurrentUser->UserDir()).filePath("images/" + b.studyUidValue());
        return QDir(folder).filePath(b.instanceUidValue() + ".pr");
    }

    // The four builders of study PS-1. References handed out by image() stay valid because the
    // vector is filled once in SetUp and not changed afterwards.
    std::vector<DicomFixtureBuilder> exam;
};

} // namespace

TEST_F(SavedStateOnScreen, TheSavedGraphicsComeBackWhenTheImageIsShown)
{
    const DicomFixtureBuilder &lcc = image("LCC");
    // The image must already be in the user's images folder, because the state file is written
    // beside it in the same folder.
    ASSERT_TRUE(QFileInfo::exists(QDir(gCurrentUser->UserDir()).filePath("images/" + lcc.studyUidValue() + "/"
                                                                          + lcc.instanceUidValue() + ".dcm")));
    // Three items: a two-point polyline marked as an arrow, a closed five-point polyline tagged
    // "105;19;1", and a note with the label "1" and an area text.
    StateFile()
        .add(graphic("POLYLINE", {30, 40, 10, 10}, QString("ARROW")))
        .add(graphic("POLYLINE", {20, 20, 60, 20, 60, 50, 20, 50, 20, 20}, QString("105;19;1")))
        .add(note("1", QPointF(0, 0), QString("(1) Area: 1200 px²")))
        .write(statePath(lcc));

    ViewportForm &viewer = DefaultViewportForm();
    viewer.ShowImage(0, keyOf(lcc), 1, nullptr);
    viewer.ShowImage(0, keyOf(image("RCC")), 0, nullptr);
    viewer::DicomViewer &screen = *viewer.dv1(0);
    // The two images are shown in viewport 0. LCC has a state file; RCC does not.
    ASSERT_EQ(screen.ImageCount(), 2);

    const auto shown = screen.Image(1);
    // Labels are numbered from 1. The annotation labels fill the first Count places, so the
    // state's three labels follow as items 18 to 20, in file order.
    ASSERT_EQ(shown->Labels().Count(), viewer::AnnotationLabel::Count + 3);
    const auto arrow = shown->Labels().Item(18);
    EXPECT_EQ(arrow->LabelType(), viewer::LabelKind::Arrow);
    // The arrow's points (30,40) and (10,10) span left 10 and top 10, with width 30-10=20 and
    // height 40-10=30.
    EXPECT_EQ(QRectF(arrow->Left(), arrow->Top(), arrow->Width(), arrow->Height()), QRectF(10, 10, 20, 30));
    const auto region = shown->Labels().Item(19);
    EXPECT_EQ(region->LabelType(), viewer::LabelKind::Rectangle);
    // The corners (20,20) and (60,50) give a box 40 wide and 30 high. That makes 40*30=1200, the
    // area the note's text states.
    EXPECT_EQ(QRectF(region->Left(), region->Top(), region->Width(), region->Height()), QRectF(20, 20, 40, 30));
    EXPECT_EQ(region->Tag(), "105;19;1");
    // The note's text is expected on the rectangle, while the note itself shows as the third label
    // with the text "1".
    EXPECT_EQ(region->Text(), "(1) Area: 1200 px²");
    EXPECT_EQ(shown->Labels().Item(20)->Text(), "1");
    EXPECT_EQ(shown->SideCode(), 4);
    // Whether the labels show follows the global annotation setting, not anything in the file.
    EXPECT_EQ(shown->LabelsVisible(), gShowAnnotations);

    // RCC has no state file, so it keeps only the annotation labels.
    EXPECT_EQ(screen.Image(2)->Labels().Count(), viewer::AnnotationLabel::Count);
    EXPECT_EQ(screen.Image(2)->SideCode(), 6);
}

TEST_F(SavedStateOnScreen, AReopenedStateShowsTheValuesOfItsMeasurementsAtOnce)
{
    const DicomFixtureBuilder &rmlo = image("RMLO");
    ViewportForm &viewer = DefaultViewportForm();
    viewer.ShowImage(0, keyOf(rmlo), 1, nullptr);
    viewer::DicomViewer &screen = *viewer.dv1(0);
    ASSERT_EQ(screen.ImageCount(), 1);
    auto shown = screen.Image(1);
    // The pixels are waited for before any measurement is added, so the texts recorded below are
    // the final ones.
    ASSERT_TRUE(shown->WaitForPixels());

    // A distance, a region and another distance, as the tools leave them.
    QStringList texts;
    // A shape with zero width or zero height becomes a distance; only a shape with both sides
    // positive becomes a region. So the three shapes give a distance, a region and a distance.
    for (const QRectF &shape : {QRectF(10, 10, 40, 0), QRectF(20, 20, 30, 20), QRectF(5, 40, 0, 30)}) {
        auto label = viewer::MakeDrawingLabel(shape.height() > 0 && shape.width() > 0 ? MouseTool::RectangleRegion
                                                                                      : MouseTool::Distance);
        label->SetImageTied(true);
        label->SetLeft(shape.left());
        label->SetTop(shape.top());
        label->SetWidth(shape.width());
        label->SetHeight(shape.height());
        viewer::AddMeasurement(*shown, label);
        viewer::ShowMeasureInfotext(*shown, label->Text());
        // AddMeasurement numbers each label, and the distances count too, so the region in second
        // place reads "(2) Area: ...".
        texts << label->Text();
    }
    ASSERT_TRUE(texts[1].startsWith("(2) Area: ")) << texts[1].toStdString();
    // SavePresentationState writes the state of the selected image, so the image is selected
    // first.
    screen.SetSelectedImage(shown);
    viewer.SavePresentationState(0);
    ASSERT_TRUE(QFileInfo::exists(statePath(rmlo)));

    viewer.ShowImage(0, keyOf(rmlo), 1, nullptr);
    ASSERT_EQ(screen.ImageCount(), 1);
    const auto reopened = screen.Image(1);
    ASSERT_NE(reopened, shown);
    // MeasureLines gives the measurement labels in order. Each one must already carry its saved
    // text straight after the reopen.
    const auto lines = viewer::MeasureLines(*reopened);
    for (int line = 0; line < 3; ++line) {
        ASSERT_TRUE(lines[line]);
        EXPECT_EQ(lines[line]->Text().toStdString(), texts[line].toStdString()) << line;
    }
}
