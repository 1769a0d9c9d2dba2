#include "GridLook.h"

#include <QFontMetrics>
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include <algorithm>

namespace {

// Above and below the text of a row.
constexpr int RowPaddingPixels = 6;

} // namespace

void FitRowsAndHeaders(QTableView *grid)
{
    QHeaderView *rows = grid->verticalHeader();
    rows->setMinimumSectionSize(0);
    rows->setDefaultSectionSize(QFontMetrics(grid->font()).height() + RowPaddingPixels);

    QHeaderView *columns = grid->horizontalHeader();
    QFont bold = columns->font();
    bold.setBold(true);
    const QFontMetrics boldText(bold);
    // The style's margin on each side of the caption, and a little air.
    const int margins = 2 * columns->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, columns) + 4;
    for (int c = 0; c < columns->count(); ++c) {
        if (columns->isSectionHidden(c))
            continue;
        const QString caption = grid->model()->headerData(c, Qt::Horizontal).toString();
        columns->resizeSection(c, std::max(columns->sectionSize(c), boldText.horizontalAdvance(caption) + margins));
    }
}
