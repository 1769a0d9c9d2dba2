// main() of every GoogleTest binary: a QApplication exists for the whole run
// (offscreen platform, set by CTest), so tests may use timers, images and widgets.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
