/*
 * Tests cMonitors against the fixed two-screen test platform. They cover the 1-based list of
 * screens, errors for positions outside that list, choosing the viewer screen, looking up a screen
 * by point or by window, the virtual screen bounds, and Refresh. Monitor(i) hands back the object
 * held in the list, while MonitorForPoint builds a new object each time. Refresh puts new objects
 * into the list, and handles taken before it stay usable.
 */
#include <AppError.h>
#include <Startup.h>
#include <cMonitors.h>

#include <QWidget>

#include <gtest/gtest.h>

// The test platform has two screens: 1920x1080 at x = 0 and 2560x1440 at x = 1920.

TEST(Monitors, ListsTheScreensInOrderWithTheirRectangles)
{
    cMonitors monitors;
    // Positions start at 1, so with two screens only 1 and 2 are valid.
    ASSERT_EQ(monitors.MonitorCount(), 2);
    const auto first = monitors.Monitor(1);
    const auto second = monitors.Monitor(2);
    EXPECT_EQ(QRect(first->Left(), first->Top(), first->Width(), first->Height()), QRect(0, 0, 1920, 1080));
    EXPECT_EQ(QRect(second->Left(), second->Top(), second->Width(), second->Height()), QRect(1920, 0, 2560, 1440));
    // On the test platform the work area of the second screen is its whole 2560 x 1440 rectangle.
    EXPECT_EQ(second->WorkWidth(), 2560);
    EXPECT_EQ(second->WorkHeight(), 1440);
    EXPECT_TRUE(first->IsPrimary());
    EXPECT_FALSE(second->IsPrimary());
    EXPECT_EQ(second->Name(), QStringLiteral("right"));
    // This compares pointers: a second call for the same position yields the identical object.
    EXPECT_EQ(monitors.Monitor(1), first) << "the listed object itself, not a copy";
}

TEST(Monitors, PositionsOutsideTheListAreSubscriptErrors)
{
    cMonitors monitors;
    // 0 lies just before the first position, 3 just past the last of two, and -1 is negative; each
    // must throw.
    for (int index : {0, 3, -1}) {
        try {
            monitors.Monitor(index);
            // Reached only when Monitor returned instead of throwing; the offending index is
            // printed.
            FAIL() << index;
        } catch (const AppError &e) {
            // Only the error number is checked, not the message.
            EXPECT_EQ(e.number(), 9);
        }
    }
}

TEST(Monitors, WidestWorkAreaTakesTheViewer)
{
    cMonitors monitors;
    // The second screen's work width of 2560 beats the first's 1920, so position 2 is expected.
    EXPECT_EQ(ChooseViewerMonitor(monitors), 2);
}

TEST(Monitors, MonitorForPointGivesANewObjectOrNothing)
{
    cMonitors monitors;
    const auto found = monitors.MonitorForPoint(2000, 100);
    ASSERT_TRUE(found);
    // Different pointers but equal rectangles: the looked-up monitor is a fresh object describing
    // the listed one.
    EXPECT_NE(found, monitors.Monitor(2));
    EXPECT_EQ(found->MonitorRect(), monitors.Monitor(2)->MonitorRect());
    EXPECT_EQ(found->WorkRect(), monitors.Monitor(2)->WorkRect());
    EXPECT_EQ(monitors.MonitorCount(), 2) << "a looked-up monitor is not added";
    // y = 1200 is inside the virtual height of 1440 but below the 1080-high first screen, so a
    // point in the bounding box can still lie on no screen.
    EXPECT_FALSE(monitors.MonitorForPoint(100, 1200)) << "below the first screen lies no monitor";
    EXPECT_FALSE(monitors.MonitorForPoint(-10, 10));
}

TEST(Monitors, MonitorForWindowTakesTheScreenTheWindowLiesOn)
{
    cMonitors monitors;
    QWidget window;
    // The window spans x 2100 to 2500, wholly inside the second screen's 1920 to 4480.
    window.setGeometry(2100, 200, 400, 300);
    const auto found = monitors.MonitorForWindow(&window);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->Left(), 1920);
    window.setGeometry(100, 100, 400, 300);
    EXPECT_EQ(monitors.MonitorForWindow(&window)->Left(), 0);
}

TEST(Monitors, VirtualScreenBoundsEveryMonitor)
{
    cMonitors monitors;
    EXPECT_EQ(monitors.VirtualScreenLeft(), 0);
    EXPECT_EQ(monitors.VirtualScreenTop(), 0);
    // Left edges 0 and 1920 plus width 2560 give a right edge of 4480; height is the taller 1440
    // because both screens start at y = 0.
    EXPECT_EQ(monitors.VirtualScreenWidth(), 1920 + 2560);
    EXPECT_EQ(monitors.VirtualScreenHeight(), 1440);
    EXPECT_EQ(monitors.DisplayMonitorCount(), 2);
    EXPECT_EQ(monitors.AllMonitorsSame(), 1);
}

TEST(Monitors, RefreshKeepsObjectsTakenEarlier)
{
    cMonitors monitors;
    const auto before = monitors.Monitor(2);
    monitors.Refresh();
    EXPECT_EQ(monitors.MonitorCount(), 2);
    // After Refresh position 2 holds a new object, yet the old handle still reports its width of
    // 2560.
    EXPECT_NE(monitors.Monitor(2), before);
    EXPECT_EQ(before->Width(), 2560);
}
