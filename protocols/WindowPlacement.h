#pragma once

class QWidget;

// Moves a top-level window as little as needed so that it lies whole,
// with its frame, on the available area of the screen its top-left corner
// is on (or of the whole desk when `wholeDesk`); a window larger than that
// area keeps its top-left corner at the area's.
void KeepOnScreen(QWidget &window, bool wholeDesk = false);
