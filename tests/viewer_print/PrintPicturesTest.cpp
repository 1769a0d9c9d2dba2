// What goes on film: the printed screen's images with that screen's grid as
// the display format, from the first image it shows; one image whole and
// unmirrored with its texts laid out for the printed size; the dialog tells
// why a print failed or was refused and stays open.

#include "AnnotationTestSupport.h"

#include "ChildProcess.h"
#include "DicomPrintForm.h"
#include "DicomViewer.h"
#include "ImageAnnotationsBinding.h"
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

class FilmPicturesTest : public AnnotationFixture
{
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        auto messages = std::make_unique<RecordingMessageService>();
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
            builder.size(60, 80).newInstance();
            viewer.AddImage(dress(builder, viewer.CellRectAt(0).size()));
        }
    }

    RecordingMessageService *m_messages = nullptr;
    std::unique_ptr<DicomViewer> m_viewers[2];
};

} // namespace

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

TEST_F(FilmPicturesTest, AnEmptyScreenIsRefusedAndNothingIsSent)
{
    const FilmPictures film = ScreenForPrint(*m_viewers[0]);
    EXPECT_TRUE(film.pictures.empty());
    // A print would find nobody there.
    gPrinters().Add("Laser", 7, "127.0.0.1", FreeLocalPort(), "LASER")->SetIsDefault(true);

    DicomPrintForm dialog([&] { return ScreenForPrint(*m_viewers[0]); });
    dialog.btnPrint_Click();
    ASSERT_EQ(m_messages->shown.size(), 1u);
    EXPECT_EQ(m_messages->shown[0].text, "The film was not printed: There is no image to print.");
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

TEST_F(FilmPicturesTest, APrinterThatIsDownIsToldAndTheDialogStaysOpen)
{
    fill(*m_viewers[0], 1);
    gPrinters().Add("Laser", 7, "127.0.0.1", FreeLocalPort(), "LASER")->SetIsDefault(true);
    DicomPrintForm dialog([&] { return ScreenForPrint(*m_viewers[0]); });
    EXPECT_EQ(dialog.findChild<QComboBox *>("cbPrinter")->currentText(), "Laser");
    dialog.btnPrint_Click();
    ASSERT_EQ(m_messages->shown.size(), 1u);
    EXPECT_TRUE(m_messages->shown[0].text.contains("cannot be reached")) << m_messages->shown[0].text.toStdString();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
}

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
