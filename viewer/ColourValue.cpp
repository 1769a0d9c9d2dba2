/*
 * Turns a 32-bit colour value into a QColor: a plain value is split into red, green and blue
 * bytes, while a value with the top bit set is looked up in the application's palette by its low
 * byte.
 */
#include "ColourValue.h"

#include <QGuiApplication>
#include <QPalette>

namespace viewer {

namespace {

QColor systemColour(quint32 index)
{
    // The palette is read on each call, so a lookup follows whatever palette is in use at that
    // moment.
    const QPalette palette = QGuiApplication::palette();
    switch (index) {
    case 0x05: return palette.color(QPalette::Base);            // window background
    case 0x06: return palette.color(QPalette::Shadow);          // window frame
    case 0x08: return palette.color(QPalette::Text);            // window text
    case 0x0D: return palette.color(QPalette::Highlight);
    case 0x0E: return palette.color(QPalette::HighlightedText);
    case 0x0F: return palette.color(QPalette::Button);          // button face
    case 0x10: return palette.color(QPalette::Dark);            // button shadow
    case 0x11: return palette.color(QPalette::PlaceholderText); // grey text
    case 0x12: return palette.color(QPalette::ButtonText);
    case 0x14: return palette.color(QPalette::Light);           // button highlight
    default: return palette.color(QPalette::Window);
    }
}

} // namespace

QColor colourOf(quint32 value)
{
    if (value & 0x80000000u)
        return systemColour(value & 0xFF);
    // Bits 24 to 30 are ignored; for example 0x00336699 gives red 0x99, green 0x66 and blue 0x33.
    return QColor(int(value & 0xFF), int((value >> 8) & 0xFF), int((value >> 16) & 0xFF));
}

} // namespace viewer
