#pragma once

#include "TwipsMouseRelay.h"

#include "CellLayout.h"
#include "PixelBuffer.h"

#include <QWidget>

#include <array>

class cViewPorts;
class StepCell;

// The cell grid of one monitor of a protocol step: one cell, two side by side
// or two by two, each showing the library icon of the view the step gives it,
// scaled to the cell. It only draws and keeps no reference to the protocol
// model. Positions are twips (15 per pixel); the cells' pictures are pixels.
class StepControl : public QWidget
{
    Q_OBJECT

public:
    explicit StepControl(QWidget *parent = nullptr);

    // Puts the library icon of each view port (PictureIndex) into its cell (ID)
    // and tags the cell "<code>;<view name>". A view port with a negative
    // PictureIndex is skipped. Errors (a cell ID outside 0 to 3, a code without
    // an icon box, a failed scaling) pass to the caller; the view ports before
    // the failing one stay applied.
    void ApplyImages(const cViewPorts &viewPorts);
    qint32 CellHeight() const { return m_cellHeight; }
    qint32 CellWidth() const { return m_cellWidth; }
    // Empties the picture and tag of every cell; the grid stays.
    void Clear();
    // The cell that a drop at (x, y) twips lands in gets `picture` and `tag`;
    // returns its index, or -1 (nothing changes) when the point hits no cell.
    qint16 DropInBox(qint32 x, qint32 y, const QString &tag, const PixelBuffer &picture);
    qint16 MultiColumns() const { return m_multiColumns; }
    qint16 MultiRows() const { return m_multiRows; }
    // Records columns and rows and lays the grid out for their product (1, 2
    // or 4; any other product keeps the grid). Errors are logged.
    void SetCellLayout(qint16 columns, qint16 rows);
    // Scales `picture` into cell `index`; its tag stays.
    void SetPicture(qint16 index, const PixelBuffer &picture);

    // The cells img_cell_0 to img_cell_3, and where they stand in twips.
    StepCell *Cell(int index) const;
    TwipsRect CellRect(int index) const;
    bool IsCellShown(int index) const;
    const DividerLine &LineV() const { return m_lineV; }
    const DividerLine &LineH() const { return m_lineH; }

signals:
    void Click();
    // The mouse position in twips of this control, also over a cell.
    void MouseMove(Qt::MouseButtons button, Qt::KeyboardModifiers shift, float x, float y);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void RescaleImageCell(int index, qint32 top, qint32 left, qint32 width, qint32 height);
    // Scales `picture` into cell `index` at the cell's drawing size.
    void StretchIntoCell(int index, const PixelBuffer &picture);
    void HideCell(int index);
    StepCell *CellOrThrow(int index) const;

    std::array<StepCell *, 4> m_cells{};
    std::array<TwipsRect, 4> m_cellRects{};
    qint16 m_multiRows = 1;
    qint16 m_multiColumns = 1;
    qint32 m_cellWidth = 0;
    qint32 m_cellHeight = 0;
    DividerLine m_lineV;
    DividerLine m_lineH;
    TwipsMouseRelay m_mouse{[this] { emit Click(); },
                            [this](Qt::MouseButtons b, Qt::KeyboardModifiers k, float x, float y) {
                                emit MouseMove(b, k, x, y);
                            }};
};
