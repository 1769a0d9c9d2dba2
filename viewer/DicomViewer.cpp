/*
 * Shows a collection of ViewerImage objects. Grid images are paged in rows × columns cells
 * starting at the current position, and images with their own cell, given in thousandths of the
 * widget, are drawn above the grid. Adding an image attaches it: its back-pointer is set and its
 * changed signal is connected, and detaching undoes both and drops every cache held for it.
 * Painting goes through one CellRenderer per shown image, taken from a spare pool sized to the
 * grid, and overlay pictures are cached per image; anything cached for an image no longer shown is
 * released after each paint. Mouse, wheel and key input is passed on as signals. All image
 * positions are 1-based.
 */
#include "DicomViewer.h"

#include "ColourValue.h"
#include "ImageShutter.h"
#include "LabelPainter.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace viewer {

namespace {

AppError notShown(int position)
{
    return AppError(CollectionError::InvalidArgument,
                    QStringLiteral("The image at position %1 is not shown").arg(position));
}

} // namespace

DicomViewer::DicomViewer(QWidget *parent) : QWidget(parent)
{
    // paintEvent fills every grid cell it repaints itself, black when the cell is empty, so Qt
    // need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // With tracking off, move events arrive only while a button is held.
    setMouseTracking(false);
    QPalette background = palette();
    background.setColor(QPalette::Window, Qt::black);
    setPalette(background);
}

DicomViewer::~DicomViewer()
{
    // An image may already belong to another viewer; only back-pointers to this viewer are
    // cleared.
    for (const auto &image : m_images)
        if (image->m_viewer == this)
            image->m_viewer = nullptr;
}

// ------------------------------------------------------------------ collection

std::shared_ptr<ViewerImage> DicomViewer::AddImage(std::shared_ptr<ViewerImage> image)
{
    if (!image)
        throw AppError(CollectionError::InvalidArgument, QStringLiteral("Invalid procedure call or argument"));
    // An image that already belongs to a viewer is not shared; a display copy is added in its
    // place. The caller receives the image actually added.
    if (image->m_viewer)
        image = image->DisplayCopy();
    m_images.AddNew(image);
    attach(image);
    layoutChanged();
    return image;
}

std::shared_ptr<ViewerImage> DicomViewer::AddFile(const QString &path)
{
    return AddImage(ViewerImage::Read(path));
}

void DicomViewer::RemoveImage(int position)
{
    // Fetched before removing, so an invalid position throws while the collection is still
    // unchanged.
    const auto image = m_images.Item(position);   // throws for a bad position
    m_images.Remove(position);
    // Keeps the first shown image the same after an earlier one is removed. Example: with current
    // 5, removing position 2 makes current 4.
    if (position < m_current)
        --m_current;
    detach(image);
    layoutChanged();
}

void DicomViewer::ClearImages()
{
    // Copied before clearing so each image can still be detached afterwards. Selection signals
    // emitted by detach therefore see an already empty viewer.
    std::vector<std::shared_ptr<ViewerImage>> images;
    for (const auto &image : m_images)
        images.push_back(image);
    m_images.Clear();
    m_current = 1;
    for (const auto &image : images)
        detach(image);
    layoutChanged();
}

void DicomViewer::attach(const std::shared_ptr<ViewerImage> &image)
{
    image->m_viewer = this;
    ViewerImage *raw = image.get();
    // The lambda holds a raw pointer; detach() removes this connection before the image leaves the
    // viewer.
    connect(raw, &ViewerImage::changed, this, [this, raw](int what) { imageChanged(raw, what); });
}

void DicomViewer::detach(const std::shared_ptr<ViewerImage> &image)
{
    // Disconnected first, so the image being detached can no longer trigger imageChanged.
    disconnect(image.get(), nullptr, this, nullptr);
    if (image->m_viewer == this)
        image->m_viewer = nullptr;
    retireRenderer(image.get());
    m_overlayLayers.erase(image.get());
    // A selected image that leaves the viewer loses its outline, and listeners are told the
    // selection is now empty.
    if (m_selected == image) {
        m_selected->SetOutline(false);
        m_selected.reset();
        emit selectionChanged();
    }
}

void DicomViewer::layoutChanged()
{
    requestPaint();
    emit imagesChanged();
}

// ------------------------------------------------------------------ grid and paging

void DicomViewer::SetRows(int rows)
{
    SetGrid(rows, m_columns);
}

void DicomViewer::SetColumns(int columns)
{
    SetGrid(m_rows, columns);
}

void DicomViewer::SetGrid(int rows, int columns)
{
    // Both values are kept at least 1; setting the same grid again causes no repaint.
    rows = std::max(1, rows);
    columns = std::max(1, columns);
    if (rows == m_rows && columns == m_columns)
        return;
    m_rows = rows;
    m_columns = columns;
    requestPaint();
}

int DicomViewer::CurrentIndex() const
{
    if (m_images.IsEmpty())
        return 0;
    // m_current can lie past the end after removals. Example: with 5 images and current 5,
    // removing position 5 leaves m_current at 5 while the count is 4, and this returns 4.
    return std::clamp(m_current, 1, m_images.Count());
}

void DicomViewer::SetCurrentIndex(int position)
{
    // On an empty viewer the stored index is reset to 1.
    const int clamped = m_images.IsEmpty() ? 1 : std::clamp(position, 1, m_images.Count());
    if (clamped == m_current)
        return;
    m_current = clamped;
    requestPaint();
}

std::shared_ptr<ViewerImage> DicomViewer::CurrentImage() const
{
    const int index = CurrentIndex();
    return index > 0 ? m_images.Item(index) : nullptr;
}

void DicomViewer::NextPage()
{
    const QList<int> shown = VisiblePositions();
    // Moves to the position right after the last shown one. Nothing happens when the last image is
    // already on screen.
    if (!shown.isEmpty() && shown.last() < ImageCount())
        SetCurrentIndex(shown.last() + 1);
}

void DicomViewer::PreviousPage()
{
    // The grid images before the first shown, one page back.
    int remaining = CellCount();
    // Walks backwards and counts only grid images, so images with their own cell take up no place
    // on a page. Example: with 4 cells, current 9 and no explicit cells, first ends at 5. At
    // current 1, it stays at 1.
    int position = CurrentIndex() - 1;
    int first = CurrentIndex();
    for (; position >= 1 && remaining > 0; --position) {
        if (!m_images.Item(position)->HasExplicitCell()) {
            first = position;
            --remaining;
        }
    }
    SetCurrentIndex(first);
}

QList<int> DicomViewer::VisiblePositions() const
{
    QList<int> shown;
    const int cells = CellCount();
    // Starts at the current position and takes grid images in order until every cell is filled or
    // the images run out.
    for (int position = CurrentIndex(); position >= 1 && position <= ImageCount() && shown.size() < cells; ++position)
        if (!m_images.Item(position)->HasExplicitCell())
            shown.append(position);
    return shown;
}

int DicomViewer::cellIndexOf(const ViewerImage *image) const
{
    const int position = PositionOf(image);
    // Returns -1 for an image not in the viewer, one placed in its own cell, or one not on the
    // current page. CellRectAt turns -1 into an empty rectangle.
    if (position == 0 || image->HasExplicitCell())
        return -1;
    return int(VisiblePositions().indexOf(position));
}

// ------------------------------------------------------------------ geometry

QRect DicomViewer::CellRectAt(int cellIndex) const
{
    // Indices beyond the grid give an empty rectangle; callers treat that as "not shown".
    if (cellIndex < 0 || cellIndex >= CellCount())
        return QRect();
    const int row = cellIndex / m_columns;
    const int column = cellIndex % m_columns;
    // Each edge is computed from the full width, so integer rounding spreads the remainder and
    // cells tile without gaps. Example: width 1001 in 3 columns gives edges 0, 333, 667 and 1001.
    const int x0 = column * width() / m_columns;
    const int x1 = (column + 1) * width() / m_columns;
    const int y0 = row * height() / m_rows;
    const int y1 = (row + 1) * height() / m_rows;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRect DicomViewer::explicitRect(const CellRect &cell) const
{
    // Cell edges are in thousandths of the widget. Example: left 250 and right 750 on an 800-pixel
    // width give x 200 to 599, 400 pixels wide.
    const int x0 = int(std::lround(double(cell.left) * width() / 1000.0));
    const int x1 = int(std::lround(double(cell.right) * width() / 1000.0));
    const int y0 = int(std::lround(double(cell.top) * height() / 1000.0));
    const int y1 = int(std::lround(double(cell.bottom) * height() / 1000.0));
    // normalized() keeps the rectangle usable when a cell gives right < left or bottom < top.
    return QRect(QPoint(x0, y0), QPoint(x1 - 1, y1 - 1)).normalized();
}

QRect DicomViewer::shownRect(const ViewerImage *image) const
{
    if (image->HasExplicitCell())
        return explicitRect(image->Cell());
    return CellRectAt(cellIndexOf(image));
}

QRect DicomViewer::ImageRect(int position) const
{
    return shownRect(m_images.Item(position).get());
}

CellRect DicomViewer::GridCellOf(const ViewerImage *image) const
{
    int index = cellIndexOf(image);
    // The comment's reasoning means any grid cell gives the same size, so cell 0 stands in for an
    // image that is not shown.
    if (index < 0)
        index = 0;   // not shown now: every cell of the grid has the same size
    const QRect r = CellRectAt(index);
    // Kept at least 1 so a zero-sized widget cannot divide by zero.
    const int w = std::max(1, width());
    const int h = std::max(1, height());
    // Converts back to thousandths using exclusive right and bottom edges. Example: width 800 with
    // 2 columns gives cell 1 as 500 to 1000.
    return CellRect{r.left() * 1000 / w, r.top() * 1000 / h, (r.right() + 1) * 1000 / w, (r.bottom() + 1) * 1000 / h};
}

QSize DicomViewer::CellSizeOf(const ViewerImage *image) const
{
    if (image->HasExplicitCell())
        return explicitRect(image->Cell()).size();
    const int index = cellIndexOf(image);
    return CellRectAt(index < 0 ? 0 : index).size();
}

int DicomViewer::HitTest(QPoint point) const
{
    if (!rect().contains(point))
        return 0;
    // Images placed in their own rectangles lie above the grid; the last on top.
    for (int position = ImageCount(); position >= 1; --position) {
        const auto &image = m_images.Item(position);
        if (image->HasExplicitCell() && explicitRect(image->Cell()).contains(point))
            return position;
    }
    const QList<int> shown = VisiblePositions();
    // Only cells that hold an image count; a point in an empty cell returns 0.
    for (int i = 0; i < shown.size(); ++i)
        if (CellRectAt(i).contains(point))
            return shown[i];
    return 0;
}

QPointF DicomViewer::ViewerToCell(QPointF point, int position) const
{
    // ImageRect throws for an invalid position; a valid image that is not on screen throws
    // notShown.
    const QRect cell = ImageRect(position);
    if (cell.isEmpty())
        throw notShown(position);
    return point - QPointF(cell.topLeft());
}

QPointF DicomViewer::ViewerToImage(QPointF point, int position) const
{
    const QRect cell = ImageRect(position);
    if (cell.isEmpty())
        throw notShown(position);
    const auto &image = m_images.Item(position);
    // The point is made cell-relative first, because the display geometry works within the cell.
    return image->GeometryForCell(cell.size()).cellToImage(point - QPointF(cell.topLeft()));
}

QPointF DicomViewer::ImageToViewer(QPointF imagePoint, int position) const
{
    const QRect cell = ImageRect(position);
    if (cell.isEmpty())
        throw notShown(position);
    const auto &image = m_images.Item(position);
    return image->GeometryForCell(cell.size()).imageToCell(imagePoint) + QPointF(cell.topLeft());
}

void DicomViewer::TieLabel(int position, ViewerLabel &label) const
{
    // An already tied label is left alone, so calling this twice cannot convert its coordinates
    // twice.
    if (label.ImageTied())
        return;
    const QRect cell = ImageRect(position);
    if (cell.isEmpty())
        throw notShown(position);
    const DisplayGeometry g = m_images.Item(position)->GeometryForCell(cell.size());
    // Maps the label's top-left and bottom-right corners from cell to image coordinates, so the
    // label follows the image under zoom and scroll.
    const QPointF a = g.cellToImage(QPointF(label.Left(), label.Top()));
    const QPointF b = g.cellToImage(QPointF(label.Left() + label.Width(), label.Top() + label.Height()));
    label.SetLeft(a.x());
    label.SetTop(a.y());
    label.SetWidth(b.x() - a.x());
    label.SetHeight(b.y() - a.y());
    QList<QPointF> points;
    for (const QPointF &p : label.Points())
        points.append(g.cellToImage(p));
    label.SetPoints(points);
    // Font size is stored in image units. Example: size 12 at zoom 2 becomes 6.
    label.SetFontSize(label.FontSize() / g.zoom());
    label.SetImageTied(true);
}

// Returns the 1-based indices of visible labels within tolerance of the point, in label order. An
// image that is not shown returns an empty list.
QList<int> DicomViewer::LabelsAt(int position, QPointF point, double tolerance) const
{
    QList<int> found;
    const QRect cell = ImageRect(position);
    if (cell.isEmpty())
        return found;
    const auto &image = m_images.Item(position);
    const DisplayGeometry g = image->GeometryForCell(cell.size());
    for (int i = 1; i <= image->Labels().Count(); ++i) {
        const auto label = image->Labels().Item(i);
        if (!label->Visible())
            continue;
        const int kind = label->LabelType();
        if (kind == LabelKind::Line || kind == LabelKind::Arrow) {
            // A slanted line is found near its stroke, not in its whole box.
            const QPointF a = LabelPainter::Map(*label, QPointF(label->Left(), label->Top()), g, QRectF(cell));
            const QPointF b = LabelPainter::Map(
                *label, QPointF(label->Left() + label->Width(), label->Top() + label->Height()), g, QRectF(cell));
            const QPointF d = b - a;
            const double lengthSquared = QPointF::dotProduct(d, d);
            // Projects the point onto the segment and clamps the projection to the ends. Example:
            // from (0,0) to (10,0), the point (15,3) gives t = 1.5, which clamps to 1, for a
            // distance of about 5.83. A zero-length line measures from its start.
            const double t = lengthSquared > 0.0 ? std::clamp(QPointF::dotProduct(point - a, d) / lengthSquared, 0.0, 1.0) : 0.0;
            const QPointF nearest = a + d * t;
            if (std::hypot(point.x() - nearest.x(), point.y() - nearest.y()) <= tolerance)
                found.append(i);
            continue;
        }
        // Other labels are hit anywhere inside their painted bounds, grown by the tolerance on
        // every side.
        const QRectF bounds = LabelPainter::Bounds(*label, g, QRectF(cell)).adjusted(-tolerance, -tolerance, tolerance, tolerance);
        if (bounds.contains(point))
            found.append(i);
    }
    return found;
}

// ------------------------------------------------------------------ drawing

void DicomViewer::SetRedraw(bool on)
{
    if (on == m_redraw)
        return;
    m_redraw = on;
    // Repaints once on re-enabling, and only if something asked for a paint while redraw was off.
    if (on && m_dirty) {
        m_dirty = false;
        update();
    }
}

void DicomViewer::requestPaint(const QRect &area)
{
    // While redraw is off, requests are not queued; a single dirty flag remembers that any request
    // was made.
    if (!m_redraw) {
        m_dirty = true;
        return;
    }
    // An empty area means the whole widget.
    if (area.isEmpty())
        update();
    else
        update(area);
}

void DicomViewer::imageChanged(ViewerImage *image, int what)
{
    // A renderer that drew the coarse picture lets it go with the pixels' arrival.
    if (what & ViewerImage::PixelsChanged)
        retireRenderer(image);
    // A cell change can move the image between grid and own cell, and shift the grid's pages, so
    // the whole widget is repainted.
    if (what & ViewerImage::CellChanged) {
        requestPaint();
        return;
    }
    const QRect area = shownRect(image);
    // Only the image's own rectangle, 4 pixels larger on each side, is repainted. An image that is
    // not shown causes no repaint.
    if (!area.isEmpty())
        requestPaint(area.adjusted(-4, -4, 4, 4));
}

void DicomViewer::retireRenderer(const ViewerImage *image)
{
    const auto it = m_renderers.find(image);
    if (it == m_renderers.end())
        return;
    std::unique_ptr<CellRenderer> renderer = std::move(it->second);
    m_renderers.erase(it);
    // As many as the grid has cells; a reused renderer holds no image.
    if (renderer && int(m_spareRenderers.size()) < CellCount()) {
        renderer->Release();
        m_spareRenderers.push_back(std::move(renderer));
    }
}

void DicomViewer::paintImage(QPainter &painter, ViewerImage &image, const QRect &cell)
{
    const DisplayGeometry g = image.GeometryForCell(cell.size());
    // The picture covers the whole cell, black where the image is not. On a
    // screen with more device pixels than pixels it is rendered at the
    // device's resolution, so no detail is lost to scaling.
    auto drawCodes = [&](const std::shared_ptr<const DecodedImage> &codes, const DisplayGeometry &geometry) {
        // Uses the image's existing renderer, then a spare one, and only creates a new renderer
        // when neither exists.
        auto &renderer = m_renderers[&image];
        if (!renderer && !m_spareRenderers.empty()) {
            renderer = std::move(m_spareRenderers.back());
            m_spareRenderers.pop_back();
        }
        if (!renderer)
            renderer = std::make_unique<CellRenderer>();
        // Area sampling is used only at Rest quality; every other quality samples the nearest
        // pixel.
        const Sampling sampling = image.Quality() == DisplayQuality::Rest ? Sampling::Area : Sampling::Nearest;
        const qreal ratio = devicePixelRatioF();
        if (ratio == 1.0) {
            const QImage &picture = renderer->Render(codes, geometry, cell.size(), sampling, image.WindowSettings());
            painter.drawImage(cell.topLeft(), picture);
        } else {
            // Example: a 300×200 cell at ratio 1.5 is rendered at 450×300 device pixels and drawn
            // into the 300×200 logical rectangle.
            const QSize device(int(std::lround(cell.width() * ratio)), int(std::lround(cell.height() * ratio)));
            const QImage &picture =
                renderer->Render(codes, geometry.scaled(ratio), device, sampling, image.WindowSettings());
            painter.drawImage(QRectF(cell), picture, QRectF(picture.rect()));
        }
    };
    if (image.State() == ViewerImage::PixelState::Ready) {
        drawCodes(image.Pixels(), g);
        const auto planes = image.VisibleOverlays();
        if (!planes.empty()) {
            OverlayLayer &layer = m_overlayLayers[&image];
            // The overlay picture is re-rendered only when the geometry, cell size or set of
            // planes has changed since the last render.
            if (layer.picture.isNull() || !(layer.geometry == g) || layer.cell != cell.size() || layer.planes != planes) {
                layer.picture = RenderOverlays(planes, g, cell.size());
                layer.geometry = g;
                layer.cell = cell.size();
                layer.planes = planes;
            }
            painter.drawImage(cell.topLeft(), layer.picture);
        } else {
            // An image with no visible overlays keeps no overlay cache.
            m_overlayLayers.erase(&image);
        }
    } else if (image.State() == ViewerImage::PixelState::Pending && image.HasCoarsePicture()) {
        // Each code of the coarse picture stands for a cell of 2^r pixels:
        // the same view of it at 2^r times the zoom.
        const CoarsePicture &coarse = image.Coarse();
        // Example: reduction 2 scales the zoom by 4, because each coarse code covers 4 full-size
        // pixels in each direction.
        const double scale = double(1 << coarse.reduction);
        drawCodes(coarse.codes, DisplayGeometry(coarse.codes->Columns(), coarse.codes->Rows(), g.flip(), g.rotation(),
                                                g.zoom() * scale, g.scrollX(), g.scrollY()));
    } else {
        // Images that are pending without a coarse picture, or that failed, show black; a failed
        // image then gets its message drawn over it.
        painter.fillRect(cell, Qt::black);
    }
    if (image.State() == ViewerImage::PixelState::Failed) {
        painter.save();
        painter.setClipRect(cell);
        painter.setPen(Qt::white);
        QFont font = painter.font();
        // Text size follows the cell height, clamped to 12–24 pixels. Example: a 600-pixel cell
        // gives 20; a 200-pixel cell gives 12.
        font.setPixelSize(std::clamp(cell.height() / 30, 12, 24));
        painter.setFont(font);
        painter.drawText(cell.adjusted(10, 10, -10, -10), Qt::AlignCenter | Qt::TextWordWrap, image.FailureMessage());
        painter.restore();
    }
    // Shutter, labels and outline are drawn in that order over the picture, whatever the pixel
    // state.
    PaintShutter(painter, image, g, QRectF(cell));
    LabelPainter::Paint(painter, image, g, QRectF(cell));
    if (image.OutlineShown() && image.OutlineWidth() > 0) {
        const int w = image.OutlineWidth();
        painter.save();
        painter.setPen(QPen(colourOf(image.OutlineColour()), w));
        painter.setBrush(Qt::NoBrush);
        // Inset by half the pen width, so the whole stroke stays inside the cell. Example: width 2
        // insets by 1 on each side.
        painter.drawRect(QRectF(cell).adjusted(w / 2.0, w / 2.0, -w / 2.0, -w / 2.0));
        painter.restore();
    }
}

void DicomViewer::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    std::unordered_set<const ViewerImage *> used;
    const QList<int> shown = VisiblePositions();
    for (int i = 0; i < CellCount(); ++i) {
        const QRect cell = CellRectAt(i);
        // Grid cells outside the repainted area are skipped, but their images still count as used
        // below.
        if (!event->rect().intersects(cell))
            continue;
        // Cells past the last shown image are filled black.
        if (i < shown.size())
            paintImage(painter, *m_images.Item(shown[i]), cell);
        else
            painter.fillRect(cell, Qt::black);
    }
    for (int position : shown)
        used.insert(m_images.Item(position).get());
    // Explicit cells are painted after the grid and in position order, so they lie over it; they
    // are painted whatever the event area.
    for (const auto &image : m_images) {
        if (image->HasExplicitCell()) {
            paintImage(painter, *image, explicitRect(image->Cell()));
            used.insert(image.get());
        }
    }
    if (!m_directLabels.empty()) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        // Direct labels are drawn in widget coordinates, over the whole widget and above every
        // image.
        const DisplayGeometry none;
        for (const auto &label : m_directLabels)
            LabelPainter::PaintLabel(painter, *label, none, QRectF(rect()));
    }
    // Cells keep their render caches; images paged away give theirs up.
    std::vector<const ViewerImage *> unused;
    // Collected first because retireRenderer erases from m_renderers, which would invalidate this
    // loop's iterators.
    for (const auto &entry : m_renderers)
        if (!used.count(entry.first))
            unused.push_back(entry.first);
    for (const ViewerImage *image : unused)
        retireRenderer(image);
    for (auto it = m_overlayLayers.begin(); it != m_overlayLayers.end();)
        it = used.count(it->first) ? std::next(it) : m_overlayLayers.erase(it);
}

void DicomViewer::DrawLabelDirect(const std::shared_ptr<ViewerLabel> &label)
{
    if (!label)
        return;
    // Toggles: passing a label already drawn directly removes it, otherwise it is added.
    const auto it = std::find(m_directLabels.begin(), m_directLabels.end(), label);
    if (it != m_directLabels.end())
        m_directLabels.erase(it);
    else
        m_directLabels.push_back(label);
    requestPaint();
}

QImage DicomViewer::ScaledCopy(int position, double scale) const
{
    const auto &image = m_images.Item(position);
    QSize cell = ImageRect(position).size();
    // An image that is not shown is rendered at the size its cell would have.
    if (cell.isEmpty())
        cell = CellSizeOf(image.get());
    QImage picture = image->RenderAsShown(cell, true);
    // A scale of 0 or less, or exactly 1, returns the picture at cell size. Example: a 400×300
    // cell at 0.5 gives 200×150; each side is at least 1.
    if (scale > 0.0 && scale != 1.0)
        picture = picture.scaled(std::max(1, int(std::lround(cell.width() * scale))),
                                 std::max(1, int(std::lround(cell.height() * scale))), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    return picture;
}

const CellRenderer *DicomViewer::RendererOf(const ViewerImage *image) const
{
    const auto it = m_renderers.find(image);
    return it == m_renderers.end() ? nullptr : it->second.get();
}

// ------------------------------------------------------------------ selection

void DicomViewer::SetSelectedImage(const std::shared_ptr<ViewerImage> &image)
{
    // A null image clears the selection; an image from elsewhere throws before anything changes.
    if (image && PositionOf(image.get()) == 0)
        throw AppError(CollectionError::InvalidArgument, QStringLiteral("The image is not in this viewer"));
    if (image == m_selected)
        return;
    if (m_selected)
        m_selected->SetOutline(false);
    m_selected = image;
    // The selected image gets outline colour 0xFFFFFF at width 2; the previous one lost its
    // outline above.
    if (m_selected)
        m_selected->SetOutline(true, 0xFFFFFF, 2);
    emit selectionChanged();
}

// ------------------------------------------------------------------ events

void DicomViewer::mousePressEvent(QMouseEvent *event)
{
    // Positions are in widget coordinates; mapping to an image is left to ViewerToImage and
    // HitTest.
    emit viewerMousePressed(event->button(), event->modifiers(), event->position().toPoint());
}

void DicomViewer::mouseMoveEvent(QMouseEvent *event)
{
    emit viewerMouseMoved(event->buttons(), event->modifiers(), event->position().toPoint());
}

void DicomViewer::mouseReleaseEvent(QMouseEvent *event)
{
    emit viewerMouseReleased(event->button(), event->modifiers(), event->position().toPoint());
}

void DicomViewer::mouseDoubleClickEvent(QMouseEvent *event)
{
    emit viewerDoubleClicked(event->position().toPoint());
}

void DicomViewer::wheelEvent(QWheelEvent *event)
{
    // Only the vertical wheel angle is passed on.
    emit viewerWheelTurned(event->angleDelta().y(), event->modifiers(), event->position().toPoint());
}

void DicomViewer::keyPressEvent(QKeyEvent *event)
{
    emit viewerKeyPressed(event->key(), event->modifiers());
}

} // namespace viewer
