/*
 * Opens a full-size viewer and checks each titled pane. Its title colour must reach a contrast
 * ratio of at least 4.5 against the pane's window colour. The title row must actually show light
 * pixels. The widget inside the pane must keep the viewer's window text colour. Exactly four panes
 * must carry a title.
 */
#include <ReadableColour.h>
#include <ViewerPane.h>
#include <ViewportForm.h>

#include <ProgramFolder.h>
#include <TestProgramFolder.h>

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// Pixels of the title row, left of the pane's buttons, lighter than the black.
int inkedTitlePixels(QDockWidget &pane)
{
    const QImage picture = pane.grab().toImage();
    // The rows of the title bar: the font height plus six, clipped to the grabbed picture's
    // height.
    const int rows = std::min(picture.height(), pane.fontMetrics().height() + 6);
    int inked = 0;
    // Only the left half is scanned, so the pane's buttons at the right do not count as title ink.
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < picture.width() / 2; ++x)
            inked += qGray(picture.pixel(x, y)) > 100 ? 1 : 0;
    return inked;
}

} // namespace

TEST(ViewerPanes, TheirTitlesStandOutFromTheBlackAndTheirWindowsKeepTheirTextColour)
{
    SetProgramFolderForTesting(TestBuildDir() + QStringLiteral("/program-files/"));
    {
        ViewportForm viewer;
        viewer.resize(1920, 1080);
        viewer.show();
        QApplication::processEvents();
        const QColor windowText = viewer.palette().color(QPalette::WindowText);
        int titled = 0;
        for (ViewerPane *pane : viewer.findChildren<ViewerPane *>()) {
            // Untitled panes are skipped and do not count towards the four.
            if (pane->windowTitle().isEmpty())
                continue;
            ++titled;
            const std::string name = pane->windowTitle().toStdString();
            EXPECT_GE(ContrastRatio(pane->TitleColour(), pane->palette().color(QPalette::Window)), 4.5) << name;
            EXPECT_GT(inkedTitlePixels(*pane), 20) << name << " shows its title";
            if (QWidget *window = pane->widget()) {
                EXPECT_EQ(window->palette().color(QPalette::WindowText), windowText) << name;
            }
        }
        EXPECT_EQ(titled, 4) << "Patient, Protocol, Utilities and Views";
    }
    // The viewer is destroyed at the end of the inner block, before the program folder setting is
    // cleared.
    SetProgramFolderForTesting(QString());
}
