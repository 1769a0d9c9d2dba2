/*
 * Fits top-level windows, frame included, inside one monitor's work area. ExpectedFrame finds the
 * frame margins: the window's own, else another framed window's, else kAssumedFrame. PlaceFrame
 * adds them to the client size to get the outer rectangle, picks the screen nearest that
 * rectangle's centre, clamps the rectangle with KeptInside and moves the window to the clamped
 * top-left corner. KeepOnScreen runs the same steps from the window's current position.
 */
#include "WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <limits>

namespace {

// A frame that is not there yet, and no other window shows one: a usual
// title bar and border.
const QMargins kAssumedFrame(2, 30, 2, 2);

// Each side is the outer frame minus the client area; e.g. frame (100,70)-(903,632) around client
// (102,100)-(901,630) gives 2, 30, 2, 2.
QMargins marginsOf(const QWidget &window)
{
    const QRect outer = window.frameGeometry(), inner = window.geometry();
    return QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                    outer.bottom() - inner.bottom());
}

// Until the window manager has decorated a shown window, both rectangles are equal, so such a
// window does not count as framed.
bool framed(const QWidget &window)
{
    return window.isVisible() && window.frameGeometry() != window.geometry();
}

// Falls back to the smallest horizontal plus vertical gap to a screen rectangle; a point at x=-50
// beside a screen spanning 0..1919 has dx=50. Returns null only when there are no screens.
QScreen *screenNearest(QPoint point)
{
    if (QScreen *holding = QGuiApplication::screenAt(point))
        return holding;
    QScreen *nearest = nullptr;
    int best = std::numeric_limits<int>::max();
    for (QScreen *screen : QGuiApplication::screens()) {
        const QRect area = screen->geometry();
        const int dx = std::max({area.left() - point.x(), 0, point.x() - area.right()});
        const int dy = std::max({area.top() - point.y(), 0, point.y() - area.bottom()});
        if (dx + dy < best) {
            best = dx + dy;
            nearest = screen;
        }
    }
    return nearest;
}

} // namespace

QMargins ExpectedFrame(const QWidget &window)
{
    // A popup or a frameless window gets no frame.
    if ((window.windowFlags() & Qt::FramelessWindowHint) || window.windowType() == Qt::Popup
        || window.windowType() == Qt::ToolTip)
        return QMargins();
    if (framed(window))
        return marginsOf(window);
    // Takes the first framed, non-frameless window in topLevelWidgets order, on the view that it
    // gets the same decoration.
    for (const QWidget *other : QApplication::topLevelWidgets())
        if (other != &window && framed(*other) && !(other->windowFlags() & Qt::FramelessWindowHint))
            return marginsOf(*other);
    return kAssumedFrame;
}

QRect WorkAreaAt(QPoint point)
{
    QScreen *screen = screenNearest(point);
    return screen ? screen->availableGeometry() : QRect();
}

QRect KeptInside(const QRect &frame, const QRect &area)
{
    if (area.isEmpty())
        return frame;
    QRect kept = frame;
    // The min keeps the right edge inside and the max then wins for a frame that is too wide; in
    // an area 0..1919, an 800-wide frame at 1500 goes to min(1500, 1120) = 1120, and a 2000-wide
    // frame goes to max(0, -80) = 0.
    kept.moveLeft(std::max(area.left(), std::min(frame.left(), area.right() + 1 - frame.width())));
    kept.moveTop(std::max(area.top(), std::min(frame.top(), area.bottom() + 1 - frame.height())));
    return kept;
}

void PlaceFrame(QWidget &window, QPoint frameTopLeft, bool wholeDesk)
{
    // Frame rectangle: client size grown by the expected margins, anchored at the requested
    // corner; its centre chooses the screen.
    const QRect frame(frameTopLeft, window.size().grownBy(ExpectedFrame(window)));
    QScreen *screen = screenNearest(frame.center());
    // Stays empty without a screen, and KeptInside then returns the frame unmoved.
    QRect area;
    if (screen)
        area = wholeDesk ? screen->availableVirtualGeometry() : screen->availableGeometry();
    // move() places the frame's top-left corner.
    const QPoint at = KeptInside(frame, area).topLeft();
    // move() also sets WA_Moved, so a window that was never moved is moved even to its current
    // position to keep that position.
    if (at != window.pos() || !window.testAttribute(Qt::WA_Moved))
        window.move(at);
}

void KeepOnScreen(QWidget &window, bool wholeDesk)
{
    PlaceFrame(window, window.pos(), wholeDesk);
}
