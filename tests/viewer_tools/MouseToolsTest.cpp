// The mouse tools on the two-screen viewer, driven by real mouse events:
// windowing, pan, wheel zoom, the magnifier, the double click, and drags
// that end however the pointer leaves them.

#include "ToolsDesk.h"

#include <AnnotationForm.h>
#include <DicomViewer.h>
#include <ImageAnnotations.h>
#include <ImageAnnotationsBinding.h>
#include <PopupControl.h>
#include <ScreenMouseTools.h>
#include <ViewerImage.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QApplication>
#include <QFocusEvent>
#include <QtTest/QTest>

using viewer::ViewerImage;

namespace {

// Reads the text that the image's Window annotation label actually carries, so the tests check
// what is drawn and not only the stored width and level.
QString windowLabel(const ViewerImage &image)
{
    return viewer::ImageAnnotationsBinding::Of(image)->Label(viewer::AnnotationLabel::Window)->Text();
}

// Same as windowLabel, but for the Zoom annotation label. The wheel and double-click tests compare
// it with ZoomLabelText of the actual zoom.
QString zoomLabel(const ViewerImage &image)
{
    return viewer::ImageAnnotationsBinding::Of(image)->Label(viewer::AnnotationLabel::Zoom)->Text();
}

// Adds nothing to ToolsDesk. The tests below use its helpers: show, press, moveTo, release, drag,
// wheel, click and imageAt.
class MouseTools : public ToolsDesk
{
};

} // namespace

TEST_F(MouseTools, WindowingFollowsThePointerAndTheWindowLabelFollowsIt)
{
    const auto shown = show(0, mammograms[0]);
    user().SetMiddleMouseFunction(108);
    const QPoint p = screen(0).rect().center();

    // "User" before any drag windows by 6 per pixel (never a dead step of 0).
    user().SetDefaultWindowing(0);
    // Width and level are taken before the first drag, so every later expectation is a sum of
    // deltas. At a step of 6, moving 10 px right and 5 px down gives width +60 and level -30. The
    // x movement drives the width and the y movement drives the level, with the sign turned.
    const double width = shown->WindowWidth(), level = shown->WindowLevel();
    press(0, p, Qt::MiddleButton);
    // The press switches the image to Interactive quality for the whole drag. The release must
    // bring it back to Rest, and it must leave no drag running for the next press to trip over.
    EXPECT_EQ(shown->Quality(), viewer::DisplayQuality::Interactive);
    moveTo(0, p + QPoint(10, 5));
    EXPECT_EQ(shown->WindowWidth(), width + 60);
    EXPECT_EQ(shown->WindowLevel(), level - 30);
    EXPECT_EQ(windowLabel(*shown), viewer::WindowLabelText(width + 60, level - 30));
    release(0, p + QPoint(10, 5), Qt::MiddleButton);
    EXPECT_EQ(shown->Quality(), viewer::DisplayQuality::Rest);
    EXPECT_FALSE(form().MouseTools().DragRunning());

    // High: 12 per pixel; "User" then keeps 12.
    user().SetDefaultWindowing(1);
    // At the High setting, a 10 px move to the left at 12 per pixel takes 120 off the width.
    drag(0, p, p + QPoint(-10, 0), Qt::MiddleButton);
    EXPECT_EQ(shown->WindowWidth(), width + 60 - 120);
    user().SetDefaultWindowing(0);
    // Back on "User", the 12 of the last drag stays in force. Moving 2 px down therefore lowers
    // the level by 24, not 12, and WindowStep still reports 12.
    drag(0, p, p + QPoint(0, 2), Qt::MiddleButton);
    EXPECT_EQ(shown->WindowLevel(), level - 30 - 24);
    EXPECT_EQ(form().MouseTools().WindowStep(), 12);

    // Through zero: never a width under 1 in size; beyond it inverted.
    shown->SetWindow(1000, 30);
    press(0, p, Qt::MiddleButton);
    // The size is checked after every single move and not only at the end, because an intermediate
    // width of 0 would go unseen by the final checks.
    for (int dx = 0; dx >= -5; --dx) {
        moveTo(0, p + QPoint(dx, 0));
        EXPECT_GE(std::abs(shown->WindowWidth()), 1.0);
    }
    release(0, p + QPoint(-5, 0), Qt::MiddleButton);
    // The end width is 30 - 5 × 12 = -30. The level stays 1000 because the pointer never moved
    // vertically.
    EXPECT_EQ(shown->WindowWidth(), -30);
    EXPECT_EQ(windowLabel(*shown), viewer::WindowLabelText(-30, 1000));
}

TEST_F(MouseTools, PanKeepsTheImagePointUnderThePointer)
{
    show(0, mammograms[0]);
    user().SetMouseFunction(104);
    const QPoint p = screen(0).rect().center();
    // imageAt maps a screen point to image coordinates. The point grabbed at the press must stay
    // under the pointer after each move, to within 1e-6, so the pan moves the picture exactly one
    // pixel per pointer pixel.
    const QPointF grabbed = imageAt(0, p);
    press(0, p);
    EXPECT_EQ(screen(0).cursor().shape(), Qt::OpenHandCursor);
    // Moves of different signs and sizes make sure that neither axis is scaled or mirrored.
    for (const QPoint d : {QPoint(15, 10), QPoint(40, -30), QPoint(-25, 60)}) {
        moveTo(0, p + d);
        const QPointF now = imageAt(0, p + d);
        EXPECT_NEAR(now.x(), grabbed.x(), 1e-6);
        EXPECT_NEAR(now.y(), grabbed.y(), 1e-6);
    }
    release(0, p + QPoint(-25, 60));
    // The open hand shows only while the pan is held. After the release the cursor must be
    // something else.
    EXPECT_NE(screen(0).cursor().shape(), Qt::OpenHandCursor);
}

TEST_F(MouseTools, TheWheelZoomsInStepsAboutTheImagesCentre)
{
    const auto shown = show(0, mammograms[0]);
    const QPointF centre(400, 500);
    // Remembers where the image point (400, 500) sits on the screen, to show that three wheel
    // steps leave it in place.
    const QPointF before = screen(0).ImageToViewer(centre, 1);
    const double zoom = shown->ActualZoom();
    // A delta of -120 zooms in by one step of 0.01. With Shift the step is 0.05, so the total
    // reaches +0.06. A delta of +120 then takes 0.01 off, leaving +0.05.
    wheel(0, screen(0).rect().center(), -120);
    EXPECT_NEAR(shown->Zoom(), zoom + 0.01, 1e-9);
    wheel(0, screen(0).rect().center(), -120, Qt::ShiftModifier);
    EXPECT_NEAR(shown->Zoom(), zoom + 0.06, 1e-9);
    wheel(0, screen(0).rect().center(), 120);
    EXPECT_NEAR(shown->Zoom(), zoom + 0.05, 1e-9);
    const QPointF after = screen(0).ImageToViewer(centre, 1);
    EXPECT_NEAR(after.x(), before.x(), 1e-6);
    EXPECT_NEAR(after.y(), before.y(), 1e-6);
    EXPECT_EQ(zoomLabel(*shown), viewer::ZoomLabelText(shown->ActualZoom()));

    // 0.105 - 0.01 = 0.095 lies below the floor, so the result is clamped to exactly 0.1. That is
    // why EXPECT_EQ is used rather than a tolerance.
    shown->SetZoom(0.105);
    wheel(0, screen(0).rect().center(), 120);
    EXPECT_EQ(shown->Zoom(), 0.1);
}

TEST_F(MouseTools, TheMagnifierIsAnOverlayAtTwiceTheZoomOfTheImageUnderIt)
{
    show(0, mammograms[0]);
    show(0, mammograms[2], false);   // half the size: twice the fitted zoom
    // Sets screen 0 to a grid of one row and three columns. Only two images are shown, so the
    // third cell stays empty for the check at the end.
    form().CustomFormats(0, 1, 3);
    user().SetMouseFunction(107);
    // Size 1 gives a half side of 125 (see MagnifierHalf in ToolLogicTest), which is why the
    // square is expected to be 250 px on each side.
    user().SetMagnifierSize(1);
    const auto under = image(0, 1);
    const auto other = image(0, 2);
    const int labels = under->Labels().Count();
    // The two images must differ in zoom. Otherwise the 2× check could not tell whether the
    // magnifier follows the image under the pointer or the other one.
    ASSERT_NE(under->ActualZoom(), other->ActualZoom());

    const QPoint p = screen(0).ImageRect(1).center();
    const QPointF point = imageAt(0, p);
    // The press adds the magnifier as a third image on the screen. It carries no labels of its own
    // and leaves the labels of the image under it untouched.
    press(0, p);
    ASSERT_EQ(screen(0).ImageCount(), 3);
    const auto magnifier = form().MouseTools().MagnifierImage();
    ASSERT_EQ(magnifier, image(0, 3));
    EXPECT_DOUBLE_EQ(magnifier->Zoom(), 2.0 * under->ActualZoom());
    EXPECT_EQ(magnifier->Labels().Count(), 0);
    EXPECT_EQ(under->Labels().Count(), labels);
    EXPECT_EQ(screen(0).cursor().shape(), Qt::BlankCursor);
    // Checks that the square is about 250 px, that its centre is within 3 px of the pointer, and
    // that the image point under the pointer is the same in the magnifier and in the image. This
    // lets the magnifier show exactly what lies beneath it.
    auto expectCentredOn = [&](QPoint pointer) {
        const QRect square = screen(0).ImageRect(3);
        EXPECT_NEAR(square.width(), 250, 2);
        EXPECT_NEAR(square.height(), 250, 2);
        EXPECT_LE((square.center() - pointer).manhattanLength(), 3);
        const QPointF inMagnifier = imageAt(0, pointer, 3);
        const QPointF inImage = imageAt(0, pointer, 1);
        EXPECT_NEAR(inMagnifier.x(), inImage.x(), 1e-6);
        EXPECT_NEAR(inMagnifier.y(), inImage.y(), 1e-6);
    };
    expectCentredOn(p);
    EXPECT_NEAR(imageAt(0, p, 3).x(), point.x(), 1e-6);
    moveTo(0, p + QPoint(30, -40));
    expectCentredOn(p + QPoint(30, -40));
    // The release removes the magnifier again. Images 1 and 2 must keep their order and identity,
    // and the tool must no longer hold the image.
    release(0, p + QPoint(30, -40));
    EXPECT_EQ(screen(0).ImageCount(), 2);
    EXPECT_EQ(image(0, 1), under);
    EXPECT_EQ(image(0, 2), other);
    EXPECT_FALSE(form().MouseTools().MagnifierImage());

    // A press on the empty third cell starts nothing; its release removes nothing.
    const QPoint empty = screen(0).CellRectAt(2).center();
    press(0, empty);
    release(0, empty);
    EXPECT_EQ(screen(0).ImageCount(), 2);
    EXPECT_EQ(image(0, 2), other);
}

TEST_F(MouseTools, ADoubleClickShowsTheImageFittedAloneOnTheOtherScreen)
{
    show(0, mammograms[0]);
    // Screen 0 holds two images and screen 1 holds one, in a 2×2 grid. The double click on the
    // second image of screen 0 must send a copy across.
    show(0, mammograms[1], false);
    show(1, mammograms[2]);
    form().CustomFormats(1, 2, 2);
    user().SetMouseFunction(110);
    const QPoint p = screen(0).ImageRect(2).center();
    QTest::mouseClick(&screen(0), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseDClick(&screen(0), Qt::LeftButton, Qt::NoModifier, p);
    // The copy is added as a second image on screen 1. The grid switches to 1×1 with the copy as
    // the current image, shown at its fitted zoom but with FitToCell off.
    ASSERT_EQ(screen(1).ImageCount(), 2);
    EXPECT_EQ(screen(1).Rows(), 1);
    EXPECT_EQ(screen(1).Columns(), 1);
    EXPECT_EQ(screen(1).CurrentIndex(), 2);
    const auto large = image(1, 2);
    EXPECT_NE(large, image(0, 2));   // a display copy
    EXPECT_FALSE(large->FitToCell());
    EXPECT_NEAR(large->Zoom(), large->FittedZoom(), 1e-9);
    EXPECT_EQ(zoomLabel(*large), viewer::ZoomLabelText(large->ActualZoom()));

    // The copy's own labels follow its window.
    user().SetMiddleMouseFunction(108);
    // Windowing setting 3 gives a step of 2 (see the WindowingStep table), so a 50 px drag to the
    // right adds 100 to the copy's width.
    user().SetDefaultWindowing(3);
    const double width = large->WindowWidth();
    drag(1, screen(1).rect().center(), screen(1).rect().center() + QPoint(50, 0), Qt::MiddleButton);
    EXPECT_EQ(large->WindowWidth(), width + 100);
    EXPECT_EQ(windowLabel(*large), viewer::WindowLabelText(large->WindowWidth(), large->WindowLevel()));
    // Only the copy was windowed, so its label must now differ from the original's. Each image
    // keeps its own labels.
    EXPECT_NE(windowLabel(*image(0, 2)), windowLabel(*large));

    // Again: nothing is added.
    QTest::mouseDClick(&screen(0), Qt::LeftButton, Qt::NoModifier, p);
    EXPECT_EQ(screen(1).ImageCount(), 2);
}

TEST_F(MouseTools, ARightPressOpensThePopupAndLeavesTheSelection)
{
    show(0, mammograms[0]);
    const QPoint p = screen(0).rect().center();
    // The right press and release open the popup without selecting. -1 means that no cell is
    // selected.
    press(0, p, Qt::RightButton);
    release(0, p, Qt::RightButton);
    EXPECT_TRUE(form().PopCon()->isVisible());
    EXPECT_EQ(form().SelectedCell(0), -1);
    form().PopCon()->hide();
    // After the popup is hidden, a left click selects cell 1 and shows its outline, so the popup
    // left no drag or grab behind it.
    click(0, p);
    EXPECT_EQ(form().SelectedCell(0), 1);
    EXPECT_TRUE(image(0)->OutlineShown());
}

TEST_F(MouseTools, EveryDragEndsCleanlyOnLeavingLosingFocusOrASecondButton)
{
    const auto shown = show(0, mammograms[0]);
    const QPoint p = screen(0).rect().center();

    user().SetMouseFunction(108);
    press(0, p);
    moveTo(0, p + QPoint(5, 5));
    // A Leave event during a drag must end it at once and restore Rest quality, just as a release
    // would.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&screen(0), &leave);
    EXPECT_FALSE(form().MouseTools().DragRunning());
    EXPECT_EQ(shown->Quality(), viewer::DisplayQuality::Rest);
    const double width = shown->WindowWidth();
    moveTo(0, p + QPoint(50, 50));   // moves after the end change nothing
    EXPECT_EQ(shown->WindowWidth(), width);
    release(0, p + QPoint(50, 50));

    // Released outside the screen: the release still comes here and ends it.
    press(0, p);
    moveTo(0, QPoint(-40, -40));
    release(0, QPoint(-40, -40));
    EXPECT_FALSE(form().MouseTools().DragRunning());
    EXPECT_EQ(shown->Quality(), viewer::DisplayQuality::Rest);

    user().SetMouseFunction(107);
    press(0, p);
    // The magnifier press raised the image count to 2. Losing focus must remove the magnifier and
    // unblank the cursor, and the late release must then remove nothing more.
    EXPECT_EQ(screen(0).ImageCount(), 2);
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QApplication::sendEvent(&screen(0), &focusOut);
    EXPECT_EQ(screen(0).ImageCount(), 1);
    EXPECT_NE(screen(0).cursor().shape(), Qt::BlankCursor);
    release(0, p);
    EXPECT_EQ(screen(0).ImageCount(), 1);

    user().SetMouseFunction(105);
    press(0, p);
    moveTo(0, p + QPoint(40, 40));
    // While the drag is held, one direct label shows the shape being drawn.
    EXPECT_EQ(screen(0).DirectLabelCount(), 1);
    press(0, p + QPoint(40, 40), Qt::RightButton);   // a second button ends the drag
    EXPECT_FALSE(form().MouseTools().DragRunning());
    // The second button drops the half-drawn label, and this right press does not open the popup.
    // The two releases that follow must not bring either back.
    EXPECT_EQ(screen(0).DirectLabelCount(), 0);
    EXPECT_FALSE(form().PopCon()->isVisible());
    release(0, p + QPoint(40, 40), Qt::RightButton);
    release(0, p + QPoint(40, 40));
    EXPECT_EQ(screen(0).DirectLabelCount(), 0);
}

TEST_F(MouseTools, ToolsWithoutAnActionOnlySelect)
{
    const auto shown = show(0, mammograms[0]);
    const QPoint p = screen(0).rect().center();
    // Each tool in the list is dragged 60 × 40 px. Afterwards window, zoom, scroll, labels, image
    // count and drag state must be as before, and the press must have selected cell 1.
    for (const int tool : {102, 110, 99, 111, 0}) {
        // The selection is cleared before each tool, so the SelectedCell check proves that this
        // tool's own press made the selection.
        screen(0).ClearSelection();
        user().SetMouseFunction(qint16(tool));
        const double width = shown->WindowWidth(), level = shown->WindowLevel();
        const double zoom = shown->ActualZoom(), x = shown->ActualScrollX(), y = shown->ActualScrollY();
        const int labels = shown->Labels().Count();
        press(0, p);
        moveTo(0, p + QPoint(60, 40));
        EXPECT_EQ(screen(0).DirectLabelCount(), 0) << tool;
        release(0, p + QPoint(60, 40));
        EXPECT_EQ(form().SelectedCell(0), 1) << tool;
        EXPECT_EQ(shown->WindowWidth(), width) << tool;
        EXPECT_EQ(shown->WindowLevel(), level) << tool;
        EXPECT_EQ(shown->ActualZoom(), zoom) << tool;
        EXPECT_EQ(shown->ActualScrollX(), x) << tool;
        EXPECT_EQ(shown->ActualScrollY(), y) << tool;
        EXPECT_EQ(shown->Labels().Count(), labels) << tool;
        EXPECT_EQ(screen(0).ImageCount(), 1) << tool;
        EXPECT_FALSE(form().MouseTools().DragRunning()) << tool;
    }
}
