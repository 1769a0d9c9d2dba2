#pragma once

// The DICOM viewer control: a grid of cells showing the images of its
// collection in order, left to right and top to bottom.
//
// - The collection is 1-based and in cell order. When it holds more images
//   than there are cells, the viewer pages through it: CurrentIndex() is the
//   position of the first image shown; nothing is dropped.
// - An image shows in one viewer at a time; AddImage() of an image that
//   another viewer (or this one) already shows adds a display copy of it.
// - The selection is the image itself, not a position: removing or clearing
//   the selected image clears the selection, and a removal elsewhere never
//   moves it onto another image.
// - Untied labels are placed in pixels of their image's cell (see ViewerLabel).
//
// Pixels are decoded on worker threads (DecodedImageCache); an image appears
// when its pixels are ready, and a cell whose image cannot be shown says so.
// Mouse, wheel and key events are passed on as signals in viewer pixels for
// the window's tools.

#include "ImageRendering.h"
#include "KeyedCollection.h"
#include "ViewerImage.h"

#include <QWidget>

#include <memory>
#include <unordered_map>

namespace viewer {

class DicomViewer : public QWidget
{
    Q_OBJECT

public:
    explicit DicomViewer(QWidget *parent = nullptr);
    ~DicomViewer() override;

    // --- collection (positions 1 to ImageCount())
    int ImageCount() const { return m_images.Count(); }
    // Throws AppError for a position outside 1 to ImageCount().
    std::shared_ptr<ViewerImage> Image(int position) const { return m_images.Item(position); }
    // Appends the image (or a display copy, see above) and returns what was added.
    std::shared_ptr<ViewerImage> AddImage(std::shared_ptr<ViewerImage> image);
    // Reads a file and appends its image. Throws AppError.
    std::shared_ptr<ViewerImage> AddFile(const QString &path);
    void RemoveImage(int position);
    void ClearImages();
    // 1-based position, 0 when the image is not in this viewer.
    int PositionOf(const ViewerImage *image) const { return m_images.PositionOf(image); }

    // --- grid (a count below 1 is taken as 1)
    int Rows() const { return m_rows; }
    int Columns() const { return m_columns; }
    void SetRows(int rows);
    void SetColumns(int columns);
    void SetGrid(int rows, int columns);
    int CellCount() const { return m_rows * m_columns; }

    // --- paging: the position of the first image shown (0 when empty)
    int CurrentIndex() const;
    void SetCurrentIndex(int position);
    std::shared_ptr<ViewerImage> CurrentImage() const;
    void NextPage();
    void PreviousPage();
    // Positions of the images in grid cells now, in cell order.
    QList<int> VisiblePositions() const;

    // --- geometry (viewer pixels)
    QRect CellRectAt(int cellIndex) const;   // 0-based cell of the grid
    // Where the image at `position` is shown; empty when it is not shown.
    QRect ImageRect(int position) const;
    // 1-based position of the image under the point, 0 for none.
    int HitTest(QPoint point) const;
    // Viewer pixels to image column and row of the image at `position` and
    // back. Throws AppError when that image is not shown.
    QPointF ViewerToImage(QPointF point, int position) const;
    QPointF ImageToViewer(QPointF imagePoint, int position) const;
    QPointF ViewerToCell(QPointF point, int position) const;
    // Converts an untied label (cell pixels) of the image at `position` into
    // image columns and rows and ties it to the image.
    void TieLabel(int position, ViewerLabel &label) const;
    // 1-based positions of the visible labels of the image at `position` whose
    // frame lies within `tolerance` pixels of the point.
    QList<int> LabelsAt(int position, QPointF point, double tolerance = 4.0) const;

    // --- drawing
    bool Redraw() const { return m_redraw; }
    void SetRedraw(bool on);
    // Draws a label straight onto the viewer, above every cell, in viewer
    // pixels (a shape being drawn with the mouse); drawing the same label
    // again takes it away. The label is drawn as it is at each repaint.
    void DrawLabelDirect(const std::shared_ptr<ViewerLabel> &label);
    int DirectLabelCount() const { return int(m_directLabels.size()); }
    // The image at `position` as it is shown in its cell, with its labels,
    // scaled by `scale`.
    QImage ScaledCopy(int position, double scale = 1.0) const;

    // --- selection
    std::shared_ptr<ViewerImage> SelectedImage() const { return m_selected; }
    int SelectedPosition() const { return m_selected ? PositionOf(m_selected.get()) : 0; }
    // Selects an image of this viewer (outlined in white); null clears.
    void SetSelectedImage(const std::shared_ptr<ViewerImage> &image);
    void ClearSelection() { SetSelectedImage(nullptr); }

    // For the images themselves.
    CellRect GridCellOf(const ViewerImage *image) const;
    QSize CellSizeOf(const ViewerImage *image) const;
    // The cache of a shown image's cell (tests and measurements).
    const CellRenderer *RendererOf(const ViewerImage *image) const;

signals:
    void imagesChanged();
    void selectionChanged();
    void viewerMousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point);
    void viewerMouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint point);
    void viewerMouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers, QPoint point);
    void viewerDoubleClicked(QPoint point);
    void viewerWheelTurned(int delta, Qt::KeyboardModifiers modifiers, QPoint point);
    void viewerKeyPressed(int key, Qt::KeyboardModifiers modifiers);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void attach(const std::shared_ptr<ViewerImage> &image);
    void detach(const std::shared_ptr<ViewerImage> &image);
    void imageChanged(ViewerImage *image, int what);
    void layoutChanged();
    void requestPaint(const QRect &area = QRect());
    // Cell index of a grid image now shown, -1 when it is not shown.
    int cellIndexOf(const ViewerImage *image) const;
    QRect explicitRect(const CellRect &cell) const;
    QRect shownRect(const ViewerImage *image) const;
    void paintImage(QPainter &painter, ViewerImage &image, const QRect &cell);

    KeyedCollection<ViewerImage> m_images;
    int m_rows = 1;
    int m_columns = 1;
    int m_current = 1;
    bool m_redraw = true;
    bool m_dirty = false;
    std::shared_ptr<ViewerImage> m_selected;
    std::vector<std::shared_ptr<ViewerLabel>> m_directLabels;
    std::unordered_map<const ViewerImage *, std::unique_ptr<CellRenderer>> m_renderers;
    // Renderers of images no longer shown, kept for the next ones: a new
    // step's cells reuse their pictures' memory instead of asking for it.
    std::vector<std::unique_ptr<CellRenderer>> m_spareRenderers;
    void retireRenderer(const ViewerImage *image);
    struct OverlayLayer
    {
        DisplayGeometry geometry;
        QSize cell;
        std::vector<const OverlayPlane *> planes;
        QImage picture;
    };
    std::unordered_map<const ViewerImage *, OverlayLayer> m_overlayLayers;
};

} // namespace viewer
