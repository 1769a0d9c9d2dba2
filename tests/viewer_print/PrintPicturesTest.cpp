// What goes on film: the printed screen's images with that screen's grid as
// the display format, from the first image it shows; one image whole and
// unmirrored with its texts laid out for the printed size; the dialog tells
// why a print failed or was refused and stays open.

#include "AnnotationTestSupport.h"

#include "ChildProcess.h"
#include "DicomPrintForm.h"
#include "DicomViewer.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "MeasurementLabels.h"
#include "PrintPictures.h"
#include "RecordingMessageService.h"
#include "UtilsForm.h"
#include "ViewerScreens.h"

#include <cPrinters.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace viewer;
using annotationtest::AnnotationFixture;

namespace {

// Adds to the annotation fixture a message service that records what would be shown, and two empty
// 800 x 1000 viewers standing for the two screens. TearDown empties the global printer list and
// removes the service, so printers and messages do not carry into later tests.
class FilmPicturesTest : public AnnotationFixture
{
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        auto messages = std::make_unique<RecordingMessageService>();
        // The fixture keeps a raw pointer after handing ownership over; it stays valid until
        // TearDown installs null.
        m_messages = messages.get();
        SetMessageService(std::move(messages));
        for (auto &viewer : m_viewers) {
            viewer = std::make_unique<DicomViewer>();
            viewer->resize(800, 1000);
        }
    }
    void TearDown() override
    {
        gPrinters().Clear();
        SetMessageService(nullptr);
        AnnotationFixture::TearDown();
    }

    // `count` small images on `viewer`, each dressed for the screen.
    void fill(DicomViewer &viewer, int count)
    {
        for (int i = 0; i < count; ++i) {
            auto builder = knownImage();
            // Each image gets a new instance and is dressed for the size of the viewer's first
            // cell, so its texts are laid out as on that screen.
            builder.size(60, 80).newInstance();
            viewer.AddImage(dress(builder, viewer.CellRectAt(0).size()));
        }
    }

    RecordingMessageService *m_messages = nullptr;
    std::unique_ptr<DicomViewer> m_viewers[2];
};

} // namespace

// Viewer 1 has two rows of three cells and eight images, so from image 7 only two cells hold
// images; the display format gives columns then rows, hence 3,2. The other viewer's 1 x 1 grid
// must not affect it.
TEST_F(FilmPicturesTest, AScreenGoesWithItsOwnGridFromItsFirstShownImage)
{
    m_viewers[0]->SetGrid(1, 1);
    fill(*m_viewers[0], 1);
    m_viewers[1]->SetGrid(2, 3);   // two rows of three
    fill(*m_viewers[1], 8);
    m_viewers[1]->SetCurrentIndex(7);   // shows images 7 and 8

    const FilmPictures film = ScreenForPrint(*m_viewers[1]);
    EXPECT_EQ(film.displayFormat, "STANDARD\\3,2");
    ASSERT_EQ(film.pictures.size(), 2u);
    for (const QImage &picture : film.pictures) {
        EXPECT_EQ(picture.format(), QImage::Format_Grayscale8);
        // A cell of about 267 x 500 screen pixels for an image of 60 x 80:
        // printed no smaller than shown.
        EXPECT_GE(picture.width(), m_viewers[1]->CellRectAt(0).width());
    }
    EXPECT_EQ(ScreenForPrint(*m_viewers[0]).displayFormat, "STANDARD\\1,1");
}

// An empty screen gives no pictures, and the dialog reports the refusal with its standard prefix
// as the only message, not an unreachable printer, although nobody listens on the printer's port;
// the dialog is not accepted.
TEST_F(FilmPicturesTest, AnEmptyScreenIsRefusedAndNothingIsSent)
{
    const FilmPictures film = ScreenForPrint(*m_viewers[0]);
    EXPECT_TRUE(film.pictures.empty());
    // A print would find nobody there.
    gPrinters().Add("Laser", 7, "127.0.0.1", FreeLocalPort(), "LASER")->SetIsDefault(true);

    DicomPrintForm dialog([&](const FilmSheet &) { return ScreenForPrint(*m_viewers[0]); });
    dialog.btnPrint_Click();
    ASSERT_EQ(m_messages->shown.size(), 1u);
    EXPECT_EQ(m_messages->shown[0].text, "The film was not printed: There is no image to print.");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// The default printer is preselected in the dialog; with nothing on its port the one message says
// it cannot be reached, and the result is not Accepted, so the dialog stays open for another try.
TEST_F(FilmPicturesTest, APrinterThatIsDownIsToldAndTheDialogStaysOpen)
{
    fill(*m_viewers[0], 1);
    gPrinters().Add("Laser", 7, "127.0.0.1", FreeLocalPort(), "LASER")->SetIsDefault(true);
    DicomPrintForm dialog([&](const FilmSheet &) { return ScreenForPrint(*m_viewers[0]); });
    EXPECT_EQ(dialog.findChild<QComboBox *>("cbPrinter")->currentText(), "Laser");
    dialog.btnPrint_Click();
    ASSERT_EQ(m_messages->shown.size(), 1u);
    EXPECT_TRUE(m_messages->shown[0].text.contains("cannot be reached")) << m_messages->shown[0].text.toStdString();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

// The printer list reports its first entry as default, yet with no printer flagged default the
// dialog selects none and keeps the film session group disabled. Choosing B loads B's film size
// index 11 as A3. The copies field starts at 1, does not go below 1 and stops at 99: 98 plus two
// clicks gives 99.
TEST_F(FilmPicturesTest, ADialogWithoutADefaultPrinterSelectsNoneAndTheCopiesStayWithin1To99)
{
    gPrinters().Add("A", 3, "127.0.0.1", 104, "A");
    gPrinters().Add("B", 9, "127.0.0.1", 104, "B")->SetFilmSizeID(11);
    ASSERT_TRUE(gPrinters().GetDefaultPrinter());
    EXPECT_EQ(gPrinters().GetDefaultPrinter()->AliasName(), "A");   // the first counts as default for the pane
    DicomPrintForm dialog({});
    auto *printers = dialog.findChild<QComboBox *>("cbPrinter");
    EXPECT_EQ(printers->currentIndex(), -1);
    EXPECT_FALSE(dialog.findChild<QGroupBox *>("grpFilmSession")->isEnabled());
    printers->setCurrentIndex(1);
    EXPECT_TRUE(dialog.findChild<QGroupBox *>("grpFilmBoxAttributes")->isEnabled());
    EXPECT_EQ(dialog.findChild<QComboBox *>("cbFilmSize")->currentText(), "A3");

    auto *copies = dialog.findChild<QLineEdit *>("txtNumCopies");
    EXPECT_EQ(copies->text(), "1");
    dialog.udNoC_DownClick();
    EXPECT_EQ(copies->text(), "1");
    copies->setText("98");
    dialog.udNoC_UpClick();
    dialog.udNoC_UpClick();
    EXPECT_EQ(copies->text(), "99");
    EXPECT_EQ(dialog.CurrentSettings().copies, "99");
}

// The print copy drops the flip and rotation while the shown image keeps both, and its labels are
// placed again for the whole 200 x 250 image rather than the 100 x 125 cell they were dressed for.
// ImageForPrint prints it alone on a 1,1 format at that full size.
TEST_F(FilmPicturesTest, OneImageGoesWholeUnmirroredWithItsTextsLaidOutForFilm)
{
    auto builder = knownImage();   // 200 x 250
    auto image = dress(builder, QSize(100, 125));   // laid out for a small cell
    image->SetFlipState(1);
    image->SetRotateState(1);
    const auto copy = PrintCopyOf(*image);
    EXPECT_EQ(copy->FlipState(), 0);
    EXPECT_EQ(copy->RotateState(), 0);
    EXPECT_EQ(image->FlipState(), 1);
    EXPECT_EQ(image->RotateState(), 1);
    ASSERT_EQ(copy->Labels().Count(), AnnotationLabel::Count);

    // Each text placed as for a cell of the whole image, not of the screen.
    const QSize printed(200, 250);
    for (int which = 1; which <= AnnotationLabel::Count; ++which) {
        ViewerLabel expected;
        PlaceAnnotationLabel(expected, which, printed);
        EXPECT_EQ(copy->Labels().Item(which)->Top(), expected.Top()) << which;
        EXPECT_EQ(copy->Labels().Item(which)->FontSize(), expected.FontSize()) << which;
    }
    const FilmPictures film = ImageForPrint(*image);
    EXPECT_EQ(film.displayFormat, "STANDARD\\1,1");
    ASSERT_EQ(film.pictures.size(), 1u);
    EXPECT_EQ(film.pictures[0].size(), printed);
}

// Sheet sizes in millimetres: inch sizes times 25.4, so 8 x 10 in is 203.2 x 254.0; landscape
// swaps the sides; WALLPAPER, not among the sizes named here, comes out as 8INX10IN portrait.
TEST(FilmSheets, SizesAndOrientationsGiveTheSheetAndThePixelsSize)
{
    struct Case
    {
        const char *id, *orientation;
        double width, height;
    };
    for (const Case &c : {Case{"8INX10IN", "PORTRAIT", 203.2, 254.0}, Case{"8INX10IN", "LANDSCAPE", 254.0, 203.2},
                          Case{"8_5INX11IN", "PORTRAIT", 215.9, 279.4}, Case{"14INX17IN", "PORTRAIT", 355.6, 431.8},
                          Case{"24CMX30CM", "LANDSCAPE", 300.0, 240.0}, Case{"A4", "PORTRAIT", 210.0, 297.0},
                          Case{"A3", "LANDSCAPE", 420.0, 297.0}, Case{"WALLPAPER", "PORTRAIT", 203.2, 254.0}}) {
        SCOPED_TRACE(c.id);
        const FilmSheet sheet = FilmSheetOf(c.id, c.orientation);
        EXPECT_NEAR(sheet.widthMillimetres, c.width, 1e-9);
        EXPECT_NEAR(sheet.heightMillimetres, c.height, 1e-9);
    }
    // A picture fitted into its box: the tighter side counts.
    const FilmSheet sheet = FilmSheetOf("8INX10IN", "PORTRAIT");
    // For a 1 x 1 film, 203.2 / 2560 ≈ 0.0794 and 254 / 3328 ≈ 0.0763; the smaller, height-bound
    // value is used. Two columns give a 101.6 mm wide box, so 1000 x 1000 pixels get 101.6 / 1000
    // rather than 254 / 1000 for the height.
    EXPECT_NEAR(MillimetresPerPixel(sheet, 1, 1, QSize(2560, 3328)), 254.0 / 3328, 1e-12);
    EXPECT_NEAR(MillimetresPerPixel(sheet, 2, 1, QSize(1000, 1000)), 101.6 / 1000, 1e-12);
}

// A 2560 x 3328 image dressed for an 800 x 1000 cell is copied for three film sizes: every text
// except the ruler must come out at least kLeastFilmTextMillimetres high on film and lie within
// the image height. Labels before Window in the enumeration form the top group and the others the
// bottom group; the lowest top-group edge must stay above the highest bottom-group top.
TEST_F(FilmPicturesTest, FilmTextsAreAtLeastTwoAndAHalfMillimetresHighAndInsideThePicture)
{
    auto builder = knownImage();
    builder.size(2560, 3328).flat(1000);
    const auto image = dress(builder, QSize(800, 1000));
    for (const char *film : {"8INX10IN", "14INX17IN", "10INX12IN"}) {
        SCOPED_TRACE(film);
        const FilmSheet sheet = FilmSheetOf(film, "PORTRAIT");
        const auto copy = PrintCopyOf(*image, sheet);
        const double millimetres = MillimetresPerPixel(sheet, 1, 1, QSize(2560, 3328));
        ASSERT_EQ(copy->Labels().Count(), AnnotationLabel::Count);
        int lowestOfTop = 0, highestOfBottom = 3328;
        for (int which = 1; which <= AnnotationLabel::Count; ++which) {
            if (which == AnnotationLabel::Ruler)
                continue;
            const ViewerLabel &label = *copy->Labels().Item(which);
            EXPECT_GE(label.FontSize() * millimetres, kLeastFilmTextMillimetres - 1e-9) << which;
            EXPECT_GE(label.Top(), 0) << which;
            EXPECT_LE(label.Top() + label.FontSize(), 3328) << which;
            if (which < AnnotationLabel::Window)
                lowestOfTop = std::max(lowestOfTop, int(std::ceil(label.Top() + label.FontSize())));
            else
                highestOfBottom = std::min(highestOfBottom, int(label.Top()));
        }
        EXPECT_LT(lowestOfTop, highestOfBottom);
    }
}

// A cell printed at image resolution keeps each text's place and size in proportion to the
// picture: top and font size against the height, the left edge plus the painter's margin against
// the width, while still meeting the least film size.
TEST_F(FilmPicturesTest, AScreensCellGoesOnFilmWithItsTextsLaidOutAsOnScreen)
{
    m_viewers[0]->SetGrid(1, 1);
    auto builder = knownImage();
    builder.size(2560, 3328).flat(1000);
    const auto image = m_viewers[0]->AddImage(dress(builder, m_viewers[0]->CellRectAt(0).size()));
    const QSize shown = m_viewers[0]->ImageRect(1).size();
    ASSERT_FALSE(shown.isEmpty());
    // Dividing by the fitted zoom turns the cell's shown size into image pixels, the size the cell
    // is printed at.
    const double factor = 1.0 / image->FittedZoom();
    const QSize printed(int(std::lround(shown.width() * factor)), int(std::lround(shown.height() * factor)));
    const double millimetres = MillimetresPerPixel(FilmSheetOf("8INX10IN", "PORTRAIT"), 1, 1, printed);
    const auto copy = CellCopyForPrint(*image, shown, printed, millimetres);
    for (int which = 1; which <= AnnotationLabel::Count; ++which) {
        if (which == AnnotationLabel::Ruler)
            continue;
        const ViewerLabel &onScreen = *image->Labels().Item(which);
        const ViewerLabel &onFilm = *copy->Labels().Item(which);
        // The same place and size against the picture's height as against the cell's.
        EXPECT_NEAR(onFilm.Top() / printed.height(), onScreen.Top() / shown.height(), 1.0 / shown.height()) << which;
        EXPECT_NEAR(onFilm.FontSize() / printed.height(), onScreen.FontSize() / shown.height(), 1e-9) << which;
        // As far from the cell's side.
        EXPECT_NEAR((LabelPainter::kTextMargin + onFilm.Left()) / printed.width(),
                    (LabelPainter::kTextMargin + onScreen.Left()) / shown.width(), 1e-3)
            << which;
        EXPECT_GE(onFilm.FontSize() * millimetres, kLeastFilmTextMillimetres) << which;
    }
}

// The utilities pane needs the two screens; its print-image button shows only an icon. With both
// screens empty the print-image click shows nothing, the print-screen click with no printers shows
// one exclamation message, and screen capture shows a placeholder text.
TEST_F(FilmPicturesTest, TheUtilitiesPaneWantsAPrinterAndPrintsImagesOnlyWhenThereAreAny)
{
    ViewerScreens screens(m_viewers[0].get(), m_viewers[1].get());
    UtilsForm pane(screens);
    for (const char *name : {"btn_print_image", "btn_print_screen", "btn_screen_capture"})
        EXPECT_NE(pane.findChild<QPushButton *>(name), nullptr) << name;
    EXPECT_TRUE(pane.findChild<QPushButton *>("btn_print_image")->text().isEmpty());
    EXPECT_FALSE(pane.findChild<QPushButton *>("btn_print_image")->icon().isNull());

    pane.btn_print_image_Click();   // both screens empty: nothing at all
    EXPECT_TRUE(m_messages->shown.empty());
    pane.btn_print_screen_Click();   // no printer
    ASSERT_EQ(m_messages->shown.size(), 1u);
    EXPECT_EQ(m_messages->shown[0].text, "No printer configured, please contact your administration personal!");
    EXPECT_EQ(m_messages->shown[0].icon, MessageIcon::Exclamation);
    pane.btn_screen_capture_Click();
    EXPECT_EQ(m_messages->shown.back().text, "coming soon");
}

// For 2 x 2, 3 x 3 and 4 x 4 grids a large image with three measurement lines is printed from its
// screen cell. Every visible text must be at least the least film font for that cell's millimetres
// per pixel, lie inside the picture and not overlap another text's painted bounds, measured in the
// film cell's geometry.
TEST_F(FilmPicturesTest, OnSmallImageBoxesTheLinesComeCloserOrGoButNeverShrinkOrOverlap)
{
    for (const int side : {2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << side << " x " << side);
        DicomViewer &viewer = *m_viewers[0];
        viewer.ClearImages();
        viewer.SetGrid(side, side);
        auto builder = knownImage();
        builder.size(2560, 3328).flat(1000);
        const auto image = viewer.AddImage(dress(builder, viewer.CellRectAt(0).size()));
        for (const char *measured : {"(1) 100 mm", "(2) 12 mm", "(3) 3 mm"})
            ShowMeasureInfotext(*image, measured);
        const FilmSheet sheet = FilmSheetOf("8INX10IN", "PORTRAIT");
        const std::vector<FilmCell> cells = ScreenCellsForPrint(viewer, sheet);
        ASSERT_EQ(cells.size(), 1u);
        const ViewerImage &copy = *cells[0].copy;
        const QRectF picture(QPointF(0, 0), QSizeF(cells[0].printed));
        const double least = LeastFilmFontSize(MillimetresPerPixel(sheet, side, side, cells[0].printed));
        const DisplayGeometry geometry = copy.GeometryForCell(cells[0].printed);
        QList<QRectF> boxes;
        int shown = 0;
        for (int which = 1; which <= AnnotationLabel::Count; ++which) {
            const ViewerLabel &label = *copy.Labels().Item(which);
            if (label.LabelType() != LabelKind::Text || !label.Visible())
                continue;
            ++shown;
            EXPECT_GE(label.FontSize(), least - 1e-9) << which;
            const QRectF box = LabelPainter::Bounds(label, geometry, picture);
            EXPECT_TRUE(picture.contains(box)) << which;
            for (const QRectF &other : boxes)
                EXPECT_FALSE(box.intersects(other)) << which;
            boxes << box;
        }
        // The side and the view stay longest; the institution goes before the
        // patient's name, the model before the measurement lines.
        for (int which : {int(AnnotationLabel::Laterality), int(AnnotationLabel::ViewPosition)})
            EXPECT_TRUE(copy.Labels().Item(which)->Visible()) << which;
        const auto visible = [&](int which) { return copy.Labels().Item(which)->Visible(); };
        EXPECT_TRUE(!visible(AnnotationLabel::Institution) || visible(AnnotationLabel::PatientName));
        EXPECT_TRUE(!visible(AnnotationLabel::Model) || visible(AnnotationLabel::LastMeasure));
        // At least six texts must stay visible even on the 4 x 4 film.
        EXPECT_GE(shown, 6);
    }
}
