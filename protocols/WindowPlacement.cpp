/*
 * Clamps a window's position so that the window, with its frame, fits the available screen area.
 * The real frame is used when the window is visible; otherwise assumed frame sizes are used.
 */
#include "WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// A frame that is not there yet (the window was never shown) is taken as
// the usual title bar and border.
constexpr int kAssumedTitle = 30, kAssumedBorder = 2;

} // namespace

void KeepOnScreen(QWidget &window, bool wholeDesk)
{
    // The screen under the top-left corner, else the window's own screen; if there is neither, the
    // window is not moved.
    QScreen *screen = QGuiApplication::screenAt(window.pos());
    if (!screen)
        screen = window.screen();
    if (!screen)
        return;
    const QRect area = wholeDesk ? screen->availableVirtualGeometry() : screen->availableGeometry();
    const bool framed = window.isVisible() && window.frameGeometry() != window.geometry();
    const int extraWidth = framed ? window.frameGeometry().width() - window.width() : 2 * kAssumedBorder;
    const int extraHeight = framed ? window.frameGeometry().height() - window.height() : kAssumedTitle + kAssumedBorder;
    const int width = window.width() + extraWidth, height = window.height() + extraHeight;
    QPoint at = window.pos();
    // The right edge is clamped first, then the left, so the left wins. Example: left 0, right
    // 1919, width 2000 gives min(x, -80), then max(0, …), so x is 0.
    at.setX(std::max(area.left(), std::min(at.x(), area.right() + 1 - width)));
    at.setY(std::max(area.top(), std::min(at.y(), area.bottom() + 1 - height)));
    if (at != window.pos())
        window.move(at);
}
