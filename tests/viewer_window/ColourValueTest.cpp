/*
 * Checks that colourOf reads the low byte as red and the high byte as blue, and that values with
 * the top bit set name application palette colours.
 */
#include <ColourValue.h>

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

TEST(ColourValues, HoldRedInTheLowByteAndNameSystemColoursWithTheTopBit)
{
    EXPECT_EQ(viewer::colourOf(0x0000FF), QColor(255, 0, 0));
    EXPECT_EQ(viewer::colourOf(0x00FF00), QColor(0, 255, 0));
    EXPECT_EQ(viewer::colourOf(0xFF0000), QColor(0, 0, 255));
    // 0x123456 gives red 0x56, green 0x34 and blue 0x12.
    EXPECT_EQ(viewer::colourOf(0x123456), QColor(0x56, 0x34, 0x12));
    EXPECT_EQ(viewer::colourOf(0x8000000F), QGuiApplication::palette().color(QPalette::Button));
    EXPECT_EQ(viewer::colourOf(0x80000012), QGuiApplication::palette().color(QPalette::ButtonText));
}
