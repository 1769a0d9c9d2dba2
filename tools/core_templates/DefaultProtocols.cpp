/*
 * Builds the two default reading protocols into a cProtocolItems collection. Each protocol gets
 * steps, each step has a left and a right monitor screen, and each screen holds a grid of view
 * ports; each port names a picture index, a view name and an exam. fillScreen lays out one screen,
 * and addStep joins two screens into a custom step. addAllNewViewsStep adds a step with one
 * new-views port per monitor. AddDefaultProtocols, the one function outside the anonymous
 * namespace, adds the steps in the order they appear.
 */
#include "DefaultProtocols.h"

#include <DicomUtils.h>
#include <cProtocolItems.h>

#include <initializer_list>
#include <utility>

namespace {

using Cell = std::pair<int, qint16>;   // view code, exam

// Sets the grid to columns by rows and appends one port per cell, in the order given. The cell's
// view code is used as the picture index and also to look up the view name, and every port is
// stretched to fit.
void fillScreen(cReportScreen &screen, qint16 columns, qint16 rows, std::initializer_list<Cell> cells)
{
    screen.SetMultiColumns(columns);
    screen.SetMultiRows(rows);
    for (const Cell &cell : cells) {
        const auto port = screen.ViewPorts()->AddNew();
        port->SetPictureIndex(static_cast<qint16>(cell.first));
        port->SetViewName(GetViewCode(cell.first));
        port->SetExam(cell.second);
        port->SetZoom(ZoomCode::StretchToFit);
    }
}

// Both monitors get a single row, so the column count is the number of ports side by side. For
// example, 2 columns with {RCC, LCC} puts the right and left CC views next to each other.
void addStep(cProtocolItem &protocol, const QString &name, qint16 leftColumns, std::initializer_list<Cell> left,
             qint16 rightColumns, std::initializer_list<Cell> right)
{
    const auto step = protocol.Steps()->Add(name, QString::number(StepTypeCode::Custom));
    fillScreen(*step->LeftMonitor(), leftColumns, 1, left);
    fillScreen(*step->RightMonitor(), rightColumns, 1, right);
}

void addAllNewViewsStep(cProtocolItem &protocol)
{
    // Unlike custom steps, the screens keep their default grid. Each monitor gets one port with
    // the NewViews picture index and a fixed name, not one from GetViewCode.
    const auto step = protocol.Steps()->Add(QStringLiteral("ALL NEW VIEWS"), QString::number(StepTypeCode::AllNewViews));
    for (const auto &screen : {step->LeftMonitor(), step->RightMonitor()}) {
        const auto port = screen->ViewPorts()->AddNew();
        port->SetPictureIndex(ViewCode::NewViews);
        port->SetViewName(QStringLiteral("NEWVIEWS"));
    }
}

// View codes of the four screening views, used both as picture indexes and for GetViewCode.
constexpr int RCC = 0, LCC = 1, RMLO = 2, LMLO = 3;

} // namespace

void AddDefaultProtocols(cProtocolItems &protocols)
{
    // Only this protocol is added with true as the second argument.
    const auto screening = protocols.Add(QStringLiteral("SCREENING WITH PRIORS"), true);
    addStep(*screening, QStringLiteral("CC"), 1, {{RCC, ExamCode::New}}, 1, {{LCC, ExamCode::New}});
    addStep(*screening, QStringLiteral("MLO"), 1, {{RMLO, ExamCode::New}}, 1, {{LMLO, ExamCode::New}});
    // The current exam of both views goes on the left monitor and the prior exam
    // (ExamCode::Previous) of the same views on the right.
    addStep(*screening, QStringLiteral("CC CURRENT / PRIOR"), 2, {{RCC, ExamCode::New}, {LCC, ExamCode::New}}, 2,
            {{RCC, ExamCode::Previous}, {LCC, ExamCode::Previous}});
    addStep(*screening, QStringLiteral("MLO CURRENT / PRIOR"), 2, {{RMLO, ExamCode::New}, {LMLO, ExamCode::New}}, 2,
            {{RMLO, ExamCode::Previous}, {LMLO, ExamCode::Previous}});

    const auto current = protocols.Add(QStringLiteral("CURRENT FOUR VIEWS"), false);
    addStep(*current, QStringLiteral("CC / MLO"), 2, {{RCC, ExamCode::New}, {LCC, ExamCode::New}}, 2,
            {{RMLO, ExamCode::New}, {LMLO, ExamCode::New}});
    addAllNewViewsStep(*current);
}
