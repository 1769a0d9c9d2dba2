/*
 * Maps the three layout buttons to column-by-row grids and back. It resizes a monitor's view-port
 * collection to the chosen grid's cell count and finds the view port of a 0-based cell. It also
 * splits a library icon's tag into a picture code and a view name.
 */
#include "StepCellEditing.h"

#include <cReportScreen.h>

#include <QStringList>

#include <array>

namespace StepCellEditing {

namespace {

constexpr std::array<Grid, kLayoutButtons> kGrids{{{1, 1}, {2, 1}, {2, 2}}};

} // namespace

Grid LayoutOfButton(int button)
{
    // at() throws std::out_of_range for a button outside 0 to 2.
    return kGrids.at(static_cast<std::size_t>(button));
}

int ButtonOfLayout(const cReportScreen &monitor)
{
    for (int button = 0; button < kLayoutButtons; ++button) {
        const Grid grid = LayoutOfButton(button);
        // Both columns and rows must match, so a 1 x 2 monitor gets -1 even though a 2 x 1 button
        // exists.
        if (grid.columns == monitor.MultiColumns() && grid.rows == monitor.MultiRows())
            return button;
    }
    return -1;
}

int CellsOfButton(int button)
{
    const Grid grid = LayoutOfButton(button);
    return grid.columns * grid.rows;
}

void ApplyLayout(cReportScreen &monitor, int button)
{
    const Grid grid = LayoutOfButton(button);
    monitor.SetMultiColumns(grid.columns);
    monitor.SetMultiRows(grid.rows);
    const int cells = grid.columns * grid.rows;
    auto ports = monitor.ViewPorts();
    // Going from 2 x 2 (four ports) to 2 x 1, for example, removes ports 4 and then 3, so cells 0
    // and 1 keep their settings.
    while (ports->Count() < cells)
        ports->AddNew();
    while (ports->Count() > cells)
        ports->Remove(ports->Count());
}

cViewPort *CellPort(const cReportScreen &monitor, int cell)
{
    const auto ports = monitor.ViewPorts();
    if (!ports || cell < 0 || cell >= ports->Count())
        return nullptr;
    // Cells are 0-based and the collection is 1-based.
    return ports->Item(cell + 1).get();
}

std::optional<DroppedView> ParseViewTag(const QString &tag)
{
    const QStringList fields = tag.split(QLatin1Char(';'));
    bool ok = false;
    const int code = fields.value(0).toInt(&ok);
    // Codes outside the qint16 range are rejected rather than wrapped: "40000;Name" gives nothing,
    // while "7;Name" gives 7 and "Name". A missing second field gives an empty name.
    if (!ok || code < -32768 || code > 32767)
        return std::nullopt;
    return DroppedView{static_cast<qint16>(code), fields.value(1)};
}

} // namespace StepCellEditing
