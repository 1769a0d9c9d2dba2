#pragma once

#include <QtGlobal>

// Ids of the viewer's mouse tools, as the current user's two mouse buttons
// hold them; a value outside 100 to 110 does nothing.
namespace MouseTool {
constexpr qint16 TextNote = 100;
constexpr qint16 EllipseRegion = 101;
constexpr qint16 None = 102;
constexpr qint16 CircularShutter = 103;
constexpr qint16 Pan = 104;
constexpr qint16 RectangleRegion = 105;
constexpr qint16 RectangularShutter = 106;
constexpr qint16 Magnifier = 107;
constexpr qint16 Windowing = 108;
constexpr qint16 Distance = 109;
constexpr qint16 NoneVisible = 110;
constexpr qint16 First = 100;
constexpr qint16 Last = 110;
}
