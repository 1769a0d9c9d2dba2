// Where windows and dialogs are put: whole, with their frame, in the work
// area of one monitor of the two (left 1920 x 1080, right 2560 x 1440 at
// x 1920). A window not yet shown counts a usual title bar and border.
#include <WindowPlacement.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>

#include <gtest/gtest.h>

namespace {

TEST(WindowPlacement, AFrameIsMovedAsLittleAsNeededIntoTheArea)
{
    const QRect area(0, 0, 1920, 1080);
    const struct {
        QRect frame;
        QPoint expected;
    } cases[] = {
        {QRect(100, 100, 340, 536), QPoint(100, 100)},
        {QRect(967, 552, 340, 536), QPoint(967, 544)},   // 8 pixels past the bottom
        {QRect(1700, -20, 340, 536), QPoint(1580, 0)},
        {QRect(-5, 600, 340, 536), QPoint(0, 544)},
        {QRect(50, 50, 2000, 1200), QPoint(0, 0)},      // larger than the area: its top-left corner
    };
    for (const auto &c : cases) {
        const QRect kept = KeptInside(c.frame, area);
        EXPECT_EQ(kept.topLeft(), c.expected) << c.frame.x() << "," << c.frame.y();
        EXPECT_EQ(kept.size(), c.frame.size());
    }
}

TEST(WindowPlacement, ADialogLiesWholeOnTheMonitorHoldingItsMiddle)
{
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    const QRect left = QGuiApplication::screens().at(0)->availableGeometry();
    const QRect right = QGuiApplication::screens().at(1)->availableGeometry();
    ASSERT_EQ(left.height(), 1080);
    ASSERT_EQ(right.height(), 1440);
    QDialog dialog;
    dialog.resize(338, 504);
    const QMargins frame = ExpectedFrame(dialog);
    EXPECT_EQ(frame, QMargins(2, 30, 2, 2)) << "no window shows a frame here";
    const QSize framed = dialog.size().grownBy(frame);
    const struct {
        const char *name;
        QPoint asked;
        QPoint expected;
    } cases[] = {
        {"past the bottom of the left monitor", QPoint(967, 584), QPoint(967, 1080 - framed.height())},
        {"low on the taller right monitor", QPoint(2500, 900), QPoint(2500, 900)},
        {"past the bottom of the right monitor", QPoint(2500, 1200), QPoint(2500, 1440 - framed.height())},
        {"mostly on the right monitor", QPoint(1800, 100), QPoint(1920, 100)},
        {"mostly on the left monitor", QPoint(1700, 100), QPoint(1920 - framed.width(), 100)},
        {"above and left of the desk", QPoint(-200, -50), QPoint(0, 0)},
        {"beyond the desk's bottom right", QPoint(4400, 1500),
         QPoint(1920 + 2560 - framed.width(), 1440 - framed.height())},
    };
    for (const auto &c : cases) {
        PlaceFrame(dialog, c.asked);
        EXPECT_EQ(dialog.pos(), c.expected) << c.name;
        const QRect placed(dialog.pos(), framed);
        EXPECT_TRUE(left.contains(placed) || right.contains(placed)) << c.name;
    }

    // Kept where it is when it lies whole on a monitor already.
    dialog.move(2000, 300);
    KeepOnScreen(dialog);
    EXPECT_EQ(dialog.pos(), QPoint(2000, 300));
    dialog.move(300, 700);
    KeepOnScreen(dialog);
    EXPECT_EQ(dialog.pos(), QPoint(300, 1080 - framed.height()));
}

} // namespace
