// main() of every GoogleTest binary: a QApplication exists for the whole run
// (offscreen platform, set by CTest), so tests may use timers, images and widgets.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // CTest sets the platform for test runs, but not when it lists the tests
    // of a binary; never reach for a display that may not exist.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
