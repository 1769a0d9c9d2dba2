#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>

class QWidget;

// Where the program puts its windows and dialogs: whole, with the frame the
// window manager gives them, inside the work area of one monitor. Every
// place that positions a top-level window goes through here, so none runs
// past the edge of its monitor or onto the other one.

// The frame the window manager puts around top-level `window`: none for a
// popup or a frameless window; its own once it was shown, else that of
// another framed top-level window of the program, else a usual title bar
// and border.
QMargins ExpectedFrame(const QWidget &window);

// The work area of the monitor holding `point`, else of the monitor nearest
// to it; empty when there is no monitor.
QRect WorkAreaAt(QPoint point);

// `frame` moved as little as needed to lie whole in `area`; a frame larger
// than the area keeps its top-left corner at the area's.
QRect KeptInside(const QRect &frame, const QRect &area);

// Moves top-level `window` so that the top-left corner of its frame lies
// at `frameTopLeft`, or as near to it as the frame may come while lying
// whole in the work area of the monitor that holds the frame's middle (of
// the whole desk when `wholeDesk`).
void PlaceFrame(QWidget &window, QPoint frameTopLeft, bool wholeDesk = false);

// PlaceFrame at the window's present place: moves it as little as needed.
void KeepOnScreen(QWidget &window, bool wholeDesk = false);
