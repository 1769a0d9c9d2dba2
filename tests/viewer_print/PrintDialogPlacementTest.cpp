// Where "DICOM Print" opens: in the lower right half of the viewer's window,
// whole on its screen with its frame, which the window manager adds only
// when the dialog is first shown.
#include <DicomPrintForm.h>

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using viewer::DicomPrintForm;
using viewer::FilmPictures;
using viewer::FilmSheet;

namespace {

TEST(PrintDialogPlacement, TheFrameLiesWholeOnTheScreenAboveTheViewersBottom)
{
    const QRect screen(1920, 0, 1920, 1080);
    struct Case {
        const char *name;
        QRect viewer;
        QSize framed;
        QPoint expected;
    } cases[] = {
        // 100 twips right of the middle, 200 twips (13 pixels) above the bottom.
        {"viewer filling the screen", screen, QSize(500, 600), QPoint(1920 + 960 + 7, 1080 - 600 - 13)},
        {"viewer lower than the dialog", QRect(1920, 0, 1920, 400), QSize(500, 600), QPoint(1920 + 960 + 7, 0)},
        {"viewer reaching beyond the screen", QRect(1920, 100, 1920, 1100), QSize(500, 600),
         QPoint(1920 + 960 + 7, 1080 - 600)},
        {"dialog wider than the right half", screen, QSize(1100, 600), QPoint(3840 - 1100, 1080 - 600 - 13)},
    };
    for (const Case &c : cases) {
        const QPoint at = DicomPrintForm::FramePlacement(c.viewer, c.framed, screen);
        EXPECT_EQ(at, c.expected) << c.name;
        EXPECT_TRUE(screen.contains(QRect(at, c.framed))) << c.name;
    }
}

TEST(PrintDialogPlacement, ADialogNotYetShownCountsTheFrameItWillGet)
{
    QScreen *right = QGuiApplication::screens().value(1, QGuiApplication::primaryScreen());
    QWidget viewer;
    viewer.setGeometry(right->geometry());
    viewer.show();
    DicomPrintForm dialog([](const FilmSheet &) { return FilmPictures{}; });
    dialog.PlaceOver(viewer);
    // No frame is there before the first showing: a usual title bar and
    // border are counted, so the frame's bottom stays on the screen.
    const int frameBottom = dialog.pos().y() + 30 + dialog.height() + 2;
    EXPECT_LE(frameBottom, right->availableGeometry().bottom() + 1);
    EXPECT_EQ(frameBottom, viewer.frameGeometry().bottom() + 1 - 13);
}

} // namespace
