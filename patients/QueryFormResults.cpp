/*
 * Fills the result grid and folds its rows. ShowResults writes one table row per QueryResultRow:
 * six visible cells plus three hidden ones holding the group number, the study number (0 on a
 * patient row) and the study UID. Study rows start hidden, and each patient row carries a marker
 * whose state is stored in column 0's user data. A press on the marker goes through eventFilter
 * and lvResults_MouseDown to ToggleStudyRows, which finds the group's study rows by the hidden
 * columns alone.
 */
#include "QueryForm.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>

#include <algorithm>

namespace {

// Columns of lvResults (0-based): six shown, then TYPEID, STUDYID, STUDYUID.
constexpr int ColumnTypeId = 6;
constexpr int ColumnStudyId = 7;
constexpr int ColumnStudyUid = 8;
// Example: for a patient cell whose left edge is at x 0, a press at x 15 folds, but a press at x
// 25 does not.
constexpr int MarkerZone = 20;   // pixels at the left end of a patient's first cell
constexpr int MarkerHidden = 0;
constexpr int MarkerShown = 1;

struct ResultColumn
{
    const char *key;
    const char *caption;
    int width;
};
// The keys go into each header item's user data. The widths are minimums that fitResultColumns may
// raise, and the three columns with width 0 are hidden.
constexpr ResultColumn ResultColumns[] = {
    {"COLUMN1", "Patient ID", 200}, {"COLUMN2", "Patient Name", 300}, {"COLUMN3", "Date of Birth", 150},
    {"COLUMN4", "Sex", 75},         {"COLUMN5", "Bodypart", 100},    {"COLUMN6", "Accession", 200},
    {"TYPEID", "", 0},              {"STUDYID", "", 0},               {"STUDYUID", "", 0},
};

// The two marker pictures (24 by 24): a triangle pointing right while the
// study rows are hidden, pointing down while they are shown.
QIcon markerPicture(int number)
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 40, 40));
    // Any number other than MarkerHidden draws the downward triangle.
    if (number == MarkerHidden)
        painter.drawPolygon(QPolygonF({QPointF(8, 5), QPointF(18, 12), QPointF(8, 19)}));
    else
        painter.drawPolygon(QPolygonF({QPointF(5, 8), QPointF(19, 8), QPointF(12, 18)}));
    return QIcon(pixmap);
}

} // namespace

void QueryForm::setUpResultColumns()
{
    m_lvResults->setColumnCount(static_cast<int>(std::size(ResultColumns)));
    QStringList captions;
    for (const ResultColumn &c : ResultColumns)
        captions << QString::fromLatin1(c.caption);
    m_lvResults->setHorizontalHeaderLabels(captions);
    for (int c = 0; c < static_cast<int>(std::size(ResultColumns)); ++c) {
        m_lvResults->horizontalHeaderItem(c)->setData(Qt::UserRole, QString::fromLatin1(ResultColumns[c].key));
        m_lvResults->horizontalHeaderItem(c)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // Only the six shown columns get widths; the columns from ColumnTypeId on are hidden and
        // hold the data that ToggleStudyRows and lvResults_MouseDown read.
        if (c < ColumnTypeId)
            m_lvResults->setColumnWidth(c, ResultColumns[c].width);
        else
            m_lvResults->setColumnHidden(c, true);
    }
    fitResultColumns();
}

void QueryForm::fitResultColumns()
{
    // The given widths hold the captions in a small font only; the grid's
    // font is Calibri 14 (or what stands in for it), and the header sets a
    // caption in bold while a row is selected. A column the reader widened
    // keeps its width.
    QHeaderView *header = m_lvResults->horizontalHeader();
    for (int c = 0; c < ColumnTypeId; ++c)
        m_lvResults->setColumnWidth(c, std::max(m_lvResults->columnWidth(c), header->sectionSizeHint(c)));
}

void QueryForm::ShowResults(std::vector<QueryResultRow> rows)
{
    m_rows = std::move(rows);
    QFont font(QStringLiteral("Calibri"), 14);
    // The font is set before fitResultColumns so that the header hints are measured in it.
    m_lvResults->setFont(font);
    fitResultColumns();
    // Painting and sorting are off while rows are written. The grid then does not repaint for each
    // item, and row r stays m_rows[r], which btnRetrieve_Click relies on.
    m_lvResults->setUpdatesEnabled(false);
    m_lvResults->setSortingEnabled(false);
    m_lvResults->clearContents();
    m_lvResults->setRowCount(static_cast<int>(m_rows.size()));
    const QBrush buttonFace = palette().brush(QPalette::Button);
    const QIcon hidden = markerPicture(MarkerHidden);
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const QueryResultRow &row = m_rows[static_cast<size_t>(r)];
        for (int c = 0; c < 6; ++c) {
            auto *item = new QTableWidgetItem(row.cells[static_cast<size_t>(c)]);
            if (row.patientRow)
                item->setBackground(buttonFace);
            m_lvResults->setItem(r, c, item);
        }
        if (row.patientRow) {
            m_lvResults->item(r, 0)->setIcon(hidden);
            m_lvResults->item(r, 0)->setData(Qt::UserRole, MarkerHidden);
        }
        // Group and study numbers go in as text, so ToggleStudyRows and lvResults_MouseDown
        // compare them as strings.
        m_lvResults->setItem(r, ColumnTypeId, new QTableWidgetItem(QString::number(row.group)));
        m_lvResults->setItem(r, ColumnStudyId, new QTableWidgetItem(QString::number(row.study)));
        m_lvResults->setItem(r, ColumnStudyUid, new QTableWidgetItem(row.studyUid));
        // Only patient rows are visible at first; their study rows wait for a click on the marker.
        m_lvResults->setRowHidden(r, !row.patientRow);
    }
    m_lvResults->setUpdatesEnabled(true);
}

void QueryForm::ToggleStudyRows(int group, int row)
{
    QTableWidgetItem *marker = m_lvResults->item(row, 0);
    if (!marker)
        return;
    // The marker's stored state, not the rows' current visibility, decides the direction: if it
    // says hidden, this click shows the rows.
    const bool show = marker->data(Qt::UserRole).toInt() == MarkerHidden;
    const QString groupText = QString::number(group);
    for (int r = 0; r < m_lvResults->rowCount(); ++r) {
        const QTableWidgetItem *type = m_lvResults->item(r, ColumnTypeId);
        const QTableWidgetItem *study = m_lvResults->item(r, ColumnStudyId);
        // Example: group 3 with study numbers 0, 1 and 2 shows or hides the rows with study 1 and
        // 2, while the patient row with study 0 stays visible.
        if (type && study && type->text() == groupText && study->text() != QLatin1String("0"))
            m_lvResults->setRowHidden(r, !show);
    }
    marker->setIcon(markerPicture(show ? MarkerShown : MarkerHidden));
    marker->setData(Qt::UserRole, show ? MarkerShown : MarkerHidden);
}

void QueryForm::lvResults_MouseDown(Qt::MouseButton, const QPoint &pos)
{
    const QModelIndex index = m_lvResults->indexAt(pos);
    // A press folds only on column 0 of a patient row (study "0") and within MarkerZone pixels of
    // the cell's left edge; the mouse button is not checked.
    if (!index.isValid() || index.column() != 0)
        return;
    const int row = index.row();
    const QTableWidgetItem *study = m_lvResults->item(row, ColumnStudyId);
    const QTableWidgetItem *type = m_lvResults->item(row, ColumnTypeId);
    if (!study || !type || study->text() != QLatin1String("0"))
        return;
    if (pos.x() >= m_lvResults->visualRect(index).left() + MarkerZone)
        return;
    ToggleStudyRows(type->text().toInt(), row);
}

bool QueryForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lvResults->viewport() && event->type() == QEvent::MouseButtonPress) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        lvResults_MouseDown(mouse->button(), mouse->position().toPoint());
    }
    // The press is not consumed, so the grid still selects the row it hits.
    return QWidget::eventFilter(watched, event);
}

