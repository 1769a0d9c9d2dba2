#include <Startup.h>
#include <cMonitors.h>

#include <gtest/gtest.h>

// This binary runs on two screens of the same width (1920), the second taller.

TEST(EqualMonitors, TheFirstOfTwoEquallyWideMonitorsTakesTheViewer)
{
    cMonitors monitors;
    ASSERT_EQ(monitors.MonitorCount(), 2);
    ASSERT_EQ(monitors.Monitor(1)->WorkWidth(), monitors.Monitor(2)->WorkWidth());
    EXPECT_EQ(ChooseViewerMonitor(monitors), 1);
}
