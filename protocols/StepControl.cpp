/*
 * Draws one monitor's grid of up to four StepCell children. SetCellLayout gets cell rectangles and
 * divider lines in twips from ComputeCellLayout, places each cell through RescaleImageCell, which
 * also re-stretches the cell's current icon found by its tag, and hides and empties the cells the
 * grid no longer uses; resizeEvent reruns it with the recorded columns and rows. ApplyImages and
 * DropInBox fill cells with library icons and set their "<code>;<view name>" tags, which later
 * layouts read back. Cell mouse events are filtered here and relayed with the cell's offset so
 * positions stay in the control's twips.
 */
#include "StepControl.h"

#include "LibraryViewForm.h"
#include "PictureResampling.h"
#include "StepCell.h"

#include <AppError.h>
#include <DicomUtils.h>
#include <ErrorLog.h>
#include <cViewPorts.h>

#include <QMouseEvent>
#include <QPainter>

namespace {

// Sources named in the error log by the methods that catch and log instead of throwing.
const QString kSetCellLayout = QStringLiteral("StepControl SetCellLayout");
const QString kClear = QStringLiteral("StepControl Clear");
const QString kRescaleImageCell = QStringLiteral("StepControl RescaleImageCell");

[[noreturn]] void ThrowInvalidValue()
{
    // Raised by RescaleImageCell for a negative width or height.
    throw AppError(380, QStringLiteral("Invalid property value"));
}

} // namespace

StepControl::StepControl(QWidget *parent)
    : QWidget(parent)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setMouseTracking(true);
    for (int i = 0; i < 4; ++i) {
        auto *cell = new StepCell(this);
        cell->setObjectName(QStringLiteral("img_cell_%1").arg(i));
        // Filtering the cells lets their mouse events reach this control's relay with the cell's
        // offset added.
        cell->installEventFilter(this);
        // Nothing is laid out before the first resize: one cell, the others hidden.
        cell->setVisible(i == 0);
        m_cells[static_cast<std::size_t>(i)] = cell;
    }
}

StepCell *StepControl::Cell(int index) const
{
    // An index outside 0 to 3 gives null; CellOrThrow turns that into an error.
    return index >= 0 && index < 4 ? m_cells[static_cast<std::size_t>(index)] : nullptr;
}

StepCell *StepControl::CellOrThrow(int index) const
{
    StepCell *cell = Cell(index);
    if (!cell)
        throw AppError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    return cell;
}

TwipsRect StepControl::CellRect(int index) const
{
    // at() throws std::out_of_range for an index outside 0 to 3.
    return m_cellRects.at(static_cast<std::size_t>(index));
}

bool StepControl::IsCellShown(int index) const
{
    const StepCell *cell = Cell(index);
    return cell && !cell->isHidden();
}

void StepControl::SetCellLayout(qint16 columns, qint16 rows)
{
    try {
        // Columns and rows are stored before the layout is computed, so an unsupported pair is
        // still remembered and tried again on each resize.
        m_multiColumns = columns;
        m_multiRows = rows;
        const std::optional<CellLayout> layout =
            ComputeCellLayout(columns, rows, PixelsToTwips(width()), PixelsToTwips(height()));
        // Without a layout the cells, cell sizes and dividers keep what they had.
        if (!layout)
            return;
        m_cellHeight = layout->cellHeight;
        m_cellWidth = layout->cellWidth;
        for (int i = 0; i < layout->cellCount; ++i) {
            const TwipsRect &r = layout->cells[static_cast<std::size_t>(i)];
            // Besides placing the cell, RescaleImageCell stretches its tagged picture to the new
            // size.
            RescaleImageCell(i, r.top, r.left, r.width, r.height);
        }
        // Cell 0 is never hidden here; with two cells, cell 1 is shown and cells 2 and 3 are
        // hidden and emptied, so a view dropped into cell 3 of a 2 x 2 grid is gone after
        // switching to two cells.
        for (int i = 1; i < 4; ++i) {
            if (i < layout->cellCount)
                m_cells[static_cast<std::size_t>(i)]->show();
            else if (layout->cellCount < 4)
                HideCell(i);
        }
        m_lineV = layout->lineV;
        m_lineH = layout->lineH;
        // Repaints so the dividers follow the new layout.
        update();
    } catch (...) {
        // Errors are logged and swallowed, so the grid can be left partly laid out.
        LogCurrentException(kSetCellLayout);
    }
}

void StepControl::HideCell(int index)
{
    StepCell *cell = m_cells[static_cast<std::size_t>(index)];
    cell->hide();
    // Hiding wipes the picture and tag, so a cell that comes back in a larger grid starts empty.
    cell->ClearPicture();
    cell->SetTag(QString());
}

void StepControl::RescaleImageCell(int index, qint32 top, qint32 left, qint32 width,
                                   qint32 height)
{
    try {
        StepCell *cell = CellOrThrow(index);
        TwipsRect &rect = m_cellRects[static_cast<std::size_t>(index)];
        // Width, then height, then top, then left: a size that cannot be set
        // stops the placing there.
        if (width < 0)
            ThrowInvalidValue();
        rect.width = width;
        if (height < 0)
            ThrowInvalidValue();
        rect.height = height;
        rect.top = top;
        rect.left = left;
        cell->setGeometry(TwipsToPixels(rect.left), TwipsToPixels(rect.top),
                          TwipsToPixels(rect.width), TwipsToPixels(rect.height));
        // An untagged cell has no icon to redraw, so placing ends here.
        const QString tag = cell->Tag();
        if (tag.isEmpty())
            return;
        bool ok = false;
        // The part before the first ';' is the library code; a tag that does not start with a
        // number is an error and is logged.
        const qint16 code = tag.section(QLatin1Char(';'), 0, 0).toShort(&ok);
        if (!ok)
            throw AppError(ErrorNumber::BadValue, QStringLiteral("Type mismatch"));
        // The picture is taken again from the library by its code and scaled to the cell's new
        // drawing size.
        StretchIntoCell(index, LibraryViews().Picture(code));
    } catch (...) {
        LogCurrentException(kRescaleImageCell);
    }
}

void StepControl::StretchIntoCell(int index, const PixelBuffer &picture)
{
    StepCell *cell = CellOrThrow(index);
    // The target buffer has the cell's drawing size in pixels, and StretchPicture scales the
    // source into it whatever the source's size.
    PixelBuffer scaled(cell->DrawingWidth(), cell->DrawingHeight());
    StretchPicture(picture, scaled);
    cell->SetPicture(std::move(scaled));
}

void StepControl::ApplyImages(const cViewPorts &viewPorts)
{
    for (const auto &viewPort : viewPorts) {
        if (viewPort->PictureIndex() < 0)
            continue;
        const int code = viewPort->PictureIndex();
        const int index = viewPort->ID();
        StepCell *cell = CellOrThrow(index);
        // A code and view name that HoldsNoView accepts empty the cell and its tag instead of
        // drawing an icon.
        if (ViewCode::HoldsNoView(code, viewPort->ViewName())) {
            cell->ClearPicture();
            cell->SetTag(QString());
            continue;
        }
        StretchIntoCell(index, LibraryViews().Picture(code));
        // The tag keeps code and view name so later layouts can find the picture again.
        m_cells[static_cast<std::size_t>(index)]->SetTag(QString::number(code) + QLatin1Char(';')
                                                         + viewPort->ViewName());
    }
}

void StepControl::Clear()
{
    try {
        // Only the content goes; the layout, the visibility and the rectangles stay.
        for (StepCell *cell : m_cells) {
            cell->ClearPicture();
            cell->SetTag(QString());
        }
    } catch (...) {
        LogCurrentException(kClear);
    }
}

qint16 StepControl::DropInBox(qint32 x, qint32 y, const QString &tag, const PixelBuffer &picture)
{
    // Each cell's rectangle goes with whether it is shown, so a hidden cell cannot take a drop
    // even where its old rectangle covers the point.
    std::array<CellTarget, 4> targets;
    for (int i = 0; i < 4; ++i)
        targets[static_cast<std::size_t>(i)] = {m_cellRects[static_cast<std::size_t>(i)],
                                                IsCellShown(i)};
    const int hit = CellAtPoint(targets, x, y);
    if (hit < 0)
        return -1;
    // The picture is stretched before the tag is set, so a failed stretch leaves the cell's old
    // tag.
    StretchIntoCell(hit, picture);
    m_cells[static_cast<std::size_t>(hit)]->SetTag(tag);
    return static_cast<qint16>(hit);
}

void StepControl::SetPicture(qint16 index, const PixelBuffer &picture)
{
    // An index outside 0 to 3 throws through CellOrThrow; the cell's tag is not touched.
    StretchIntoCell(index, picture);
}

void StepControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rerunning with the recorded columns and rows makes the cells follow the new size.
    SetCellLayout(m_multiColumns, m_multiRows);
}

void StepControl::paintEvent(QPaintEvent *)
{
    // The white dividers lie on the control's surface, under the cells.
    QPainter painter(this);
    painter.setPen(QPen(Qt::white, 1));
    for (const DividerLine *line : {&m_lineV, &m_lineH}) {
        if (!line->visible)
            continue;
        // Divider ends are stored in twips and divided by twips per pixel for the painter, e.g.
        // 1500 twips becomes 100 pixels.
        painter.drawLine(QPointF(line->x1 / kTwipsPerPixel, line->y1 / kTwipsPerPixel),
                         QPointF(line->x2 / kTwipsPerPixel, line->y2 / kTwipsPerPixel));
    }
}

void StepControl::mousePressEvent(QMouseEvent *event)
{
    m_mouse.Handle(event, *this);
}

void StepControl::mouseReleaseEvent(QMouseEvent *event)
{
    m_mouse.Handle(event, *this);
}

void StepControl::mouseMoveEvent(QMouseEvent *event)
{
    m_mouse.Handle(event, *this);
}

bool StepControl::eventFilter(QObject *watched, QEvent *event)
{
    for (int i = 0; i < 4; ++i) {
        StepCell *cell = m_cells[static_cast<std::size_t>(i)];
        if (watched != cell)
            continue;
        // Over a cell: the cell's place plus the position within its drawing.
        const TwipsRect &r = m_cellRects[static_cast<std::size_t>(i)];
        return m_mouse.Handle(event, *cell, QPointF(r.left, r.top), cell->contentsRect().topLeft());
    }
    // Events of objects that are not cells take the default path.
    return QWidget::eventFilter(watched, event);
}
