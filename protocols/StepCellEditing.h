#pragma once

#include <QString>

#include <optional>

class cReportScreen;
class cViewPort;

// The rules by which the protocol editor changes one monitor of a step:
// its layout (1 x 1, 2 x 1 or 2 x 2 cells) and each cell's view, exam, zoom,
// inversion and flip. Cell i is the view port at 1-based position i + 1.
namespace StepCellEditing {

constexpr int kLayoutButtons = 3;

struct Grid {
    qint16 columns;
    qint16 rows;
};

// The grid of layout button `button` (0 1 x 1, 1 2 x 1, 2 2 x 2).
Grid LayoutOfButton(int button);
// The layout button of the monitor's stored grid, -1 when no button has it
// (1 x 2, 3 x 1 and larger grids read from a file are shown as they are).
int ButtonOfLayout(const cReportScreen &monitor);
// The number of cells whose controls a layout button enables.
int CellsOfButton(int button);

// Gives the monitor the grid of `button`; the view ports follow its cell
// count: new, empty ones are appended, surplus ones removed from the end.
void ApplyLayout(cReportScreen &monitor, int button);

// The view port of cell `cell`, null when the monitor has no such cell.
cViewPort *CellPort(const cReportScreen &monitor, int cell);

// A library icon's tag "<code>;<view name>" split; nothing when the code is
// no number.
struct DroppedView {
    qint16 pictureIndex;
    QString viewName;
};
std::optional<DroppedView> ParseViewTag(const QString &tag);

} // namespace StepCellEditing
