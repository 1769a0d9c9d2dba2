/*
 * Builds viewer images from a DICOM file, an in-memory data set or already decoded pixels, and
 * holds how each one is shown. Read keeps only the file's attributes and gets pixels from the
 * shared decoded-image cache through requestPixels and askForPixels; whether the cache answers at
 * once, by signal or through WaitForPixels, the answer goes to takeResult, which takes the image
 * out of Pending only once. Each display setter returns early when nothing changes and otherwise
 * calls notify, which emits changed or, while redraw is off, collects the change bits for
 * SetRedraw to emit later. RenderAsShown and RenderScaled draw the same state into a picture
 * without a screen.
 */
#include "ViewerImage.h"

#include "ImageShutter.h"

#include "DecodedImageCache.h"
#include "DicomViewer.h"
#include "ImageRendering.h"
#include "Jpeg2000Decoder.h"
#include "LabelPainter.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <QFile>
#include <QFileInfo>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// Attributes only: the pixel data is left in the file (read lazily) and then
// dropped, since the decoded-image cache holds the pixels.
constexpr Uint32 kLazyReadLength = 4096;

// Elements longer than kLazyReadLength stay unread in the file, so the pixel data can be deleted
// before loadAllDataIntoMemory pulls in the rest; the returned file holds attributes only. Throws
// AppError for a missing path, a path that is not a file, a failed load, or a file that passes
// none of the DICOM checks below.
std::shared_ptr<DcmFileFormat> readAttributes(const QString &path)
{
    dicom::InitialiseDicomToolkit();
    const QFileInfo info(path);
    if (!info.exists())
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("DICOM file \"%1\" not found").arg(path));
    if (!info.isFile())
        throw AppError(ErrorNumber::FileIo, QStringLiteral("\"%1\" is not a file").arg(path));
    auto file = std::make_shared<DcmFileFormat>();
    // EXS_Unknown and ERM_autoDetect let the toolkit detect the transfer syntax and accept files
    // with or without a meta header.
    OFCondition status = file->loadFile(OFFilename(QFile::encodeName(path).constData()), EXS_Unknown,
                                        EGL_noChange, kLazyReadLength, ERM_autoDetect);
    if (status.good()) {
        // The pixel data is deleted while it is still unread, so it is never loaded into memory.
        file->getDataset()->findAndDeleteElement(DCM_PixelData);
        status = file->loadAllDataIntoMemory();
    }
    if (status.bad())
        throw AppError(ErrorNumber::Dicom, QStringLiteral("\"%1\" is not a readable DICOM file: %2")
                                               .arg(path, QString::fromLatin1(status.text())));
    DcmDataset *dataset = file->getDataset();
    // A file that parsed is still rejected when it has no meta header and none of SOP Instance
    // UID, Rows or Study Instance UID.
    if (file->getMetaInfo()->card() == 0 && !dataset->tagExists(DCM_SOPInstanceUID)
        && !dataset->tagExists(DCM_Rows) && !dataset->tagExists(DCM_StudyInstanceUID))
        throw AppError(ErrorNumber::Dicom, QStringLiteral("\"%1\" is not a DICOM file").arg(path));
    // A failed UTF-8 conversion does not reject the file; it is returned as it is.
    if (file->convertToUTF8().bad()) {
        // Values stay as stored; the texts of such a file may show oddly.
    }
    return file;
}

} // namespace

ViewerImage::ViewerImage() = default;

ViewerImage::~ViewerImage()
{
    // The cache connections may still be open when the image is destroyed while its pixels are
    // pending.
    QObject::disconnect(m_waiting);
    QObject::disconnect(m_waitingCoarse);
}

// The order matters: overlays are read from m_data, so it must be set first, and requestPixels
// comes last. A cache hit is handled at once in takeResult, which then finds the default window
// already set and changes it only if the decoded pixels give a different one.
std::shared_ptr<ViewerImage> ViewerImage::Read(const QString &path)
{
    auto file = readAttributes(path);
    std::shared_ptr<ViewerImage> image(new ViewerImage);
    image->m_attributes = ReadDisplayAttributes(file->getDataset());
    image->m_data = dicom::DicomImage(file, path);
    image->m_path = path;
    image->readOverlayPlanes();
    image->ResetDisplayValues();
    image->requestPixels();
    return image;
}

// Decodes synchronously, without the cache, so m_key stays empty. Only DecodeError is caught; any
// other exception leaves this function. The caller's data set loses its pixel data element in
// every case where decoding returns or throws DecodeError.
std::shared_ptr<ViewerImage> ViewerImage::FromDataSet(std::shared_ptr<DcmFileFormat> file, const QString &name)
{
    dicom::InitialiseDicomToolkit();
    std::shared_ptr<ViewerImage> image(new ViewerImage);
    DcmDataset *dataset = file->getDataset();
    image->m_attributes = ReadDisplayAttributes(dataset);
    image->m_path = name;
    try {
        image->m_pixels = DecodedImage::DecodeDataSet(dataset, name);
        // After a successful decode, the decoded image's attributes replace those read from the
        // data set.
        image->m_attributes = image->m_pixels->Attributes();
        image->m_state = PixelState::Ready;
    } catch (const DecodeError &e) {
        image->m_state = PixelState::Failed;
        image->m_failure = e.reason();
    }
    dataset->findAndDeleteElement(DCM_PixelData);
    image->m_data = dicom::DicomImage(file, name);
    image->readOverlayPlanes();
    image->ResetDisplayValues();
    return image;
}

// The image has no DicomImage, no path and no overlay planes, so HasOverlayData is false and
// isJpeg2000 is false.
std::shared_ptr<ViewerImage> ViewerImage::FromPixels(std::shared_ptr<const DecodedImage> pixels)
{
    std::shared_ptr<ViewerImage> image(new ViewerImage);
    image->m_attributes = pixels->Attributes();
    image->m_pixels = std::move(pixels);
    image->m_state = PixelState::Ready;
    image->ResetDisplayValues();
    return image;
}

// The data set is deep-copied, so edits to the copy's attributes do not reach the original. The
// decoded pixels are shared, and each label becomes a new object with the same Id. The viewer,
// explicit cell, outline, redraw switch and cache connections are not copied.
std::shared_ptr<ViewerImage> ViewerImage::DisplayCopy() const
{
    std::shared_ptr<ViewerImage> copy(new ViewerImage);
    if (m_data.owner())
        copy->m_data = dicom::DicomImage(std::make_shared<DcmFileFormat>(*m_data.owner()), m_path);
    copy->m_path = m_path;
    copy->m_key = m_key;
    copy->m_attributes = m_attributes;
    copy->m_pixels = m_pixels;
    copy->m_state = m_state;
    copy->m_failure = m_failure;
    copy->m_coarse = m_coarse;
    copy->m_window = m_window;
    copy->m_defaultShown = m_defaultShown;
    copy->m_flip = m_flip;
    copy->m_rotation = m_rotation;
    copy->m_zoom = m_zoom;
    copy->m_scrollX = m_scrollX;
    copy->m_scrollY = m_scrollY;
    copy->m_fit = m_fit;
    for (const auto &label : m_labels)
        copy->m_labels.AddNew(std::make_shared<ViewerLabel>(*label));
    copy->m_labelsVisible = m_labelsVisible;
    copy->m_sideCode = m_sideCode;
    copy->m_overlays = m_overlays;
    copy->m_overlayPlanes = m_overlayPlanes;
    copy->m_quality = m_quality;
    // The copy holds none of the original's connections, so a pending copy asks the cache for
    // itself; requestPixels recomputes the key from the path.
    if (m_state == PixelState::Pending)
        copy->requestPixels();
    // Emitted before returning, so receivers can attach their own state to the copy before the
    // caller sees it.
    emit displayCopyMade(copy.get());
    return copy;
}

// ------------------------------------------------------------------ pixels

void ViewerImage::requestPixels()
{
    m_key = DecodedImageCache::KeyOf(m_path);
    // An empty key from the cache fails the image at once, with no decode attempted.
    if (m_key.isEmpty()) {
        takeResult(nullptr, QStringLiteral("the file is gone"));
        return;
    }
    auto &cache = DecodedImageCache::Instance();
    // Pixels the cache already holds are taken synchronously, so the image is Ready before Read
    // returns.
    if (auto pixels = cache.Held(m_key)) {
        takeResult(std::move(pixels), std::nullopt);
        return;
    }
    if (isJpeg2000()) {
        // Asked for once the image has its cell, zoom and viewer (set in the
        // same turn of the event loop), so that an image shown small can
        // have its coarse picture first.
        QMetaObject::invokeMethod(this, [this] { askForPixels(); }, Qt::QueuedConnection);
        return;
    }
    askForPixels();
}

void ViewerImage::askForPixels()
{
    if (m_state != PixelState::Pending)
        return;   // waited for meanwhile
    auto &cache = DecodedImageCache::Instance();
    const QSize coarse = coarseNeed();
    // Request returns the pixels when it can answer at once; otherwise the image waits for the
    // decoded signal.
    if (auto pixels = cache.Request(m_path, m_key, coarse)) {
        takeResult(std::move(pixels), std::nullopt);
        return;
    }
    m_waiting = connect(&cache, &DecodedImageCache::decoded, this,
                        [this](const QString &key, std::shared_ptr<const DecodedImage> pixels, const QString &failure) {
                            // The decoded signal carries every image's results, so each image
                            // takes only the one matching its own key.
                            if (key != m_key)
                                return;
                            QObject::disconnect(m_waiting);
                            // An empty failure text is passed as no text, and takeResult then
                            // records "not decoded" if no pixels came.
                            takeResult(std::move(pixels), failure.isEmpty() ? std::optional<QString>() : failure);
                        });
    // The coarse wait is only set up when a coarse size is needed and no coarse connection is
    // still held.
    if (coarse.isEmpty() || m_waitingCoarse)
        return;
    m_waitingCoarse = connect(&cache, &DecodedImageCache::coarseDecoded, this,
                              [this](const QString &key, const CoarsePicture &picture) {
                                  // A coarse picture that arrives after the full result, or after
                                  // a failure, is ignored.
                                  if (key != m_key || m_state != PixelState::Pending)
                                      return;
                                  QObject::disconnect(m_waitingCoarse);
                                  m_coarse = picture;
                                  notify(CoarseChanged);
                              });
}

// A position of 0 from the viewer, or an empty image rectangle, gives no coarse need. Otherwise
// the zoom the cell would use is scaled by the device pixel ratio. Example: a 2048 by 2048 image
// fitted at zoom 0.25 with ratio 1 gives 0.1875, so 384 by 384. With ratio 2 the zoom is 0.5 and
// the result is empty.
QSize ViewerImage::coarseNeed() const
{
    const int position = m_viewer ? m_viewer->PositionOf(this) : 0;
    if (position == 0)
        return QSize();
    const QRect shown = m_viewer->ImageRect(position);
    if (shown.isEmpty())
        return QSize();   // on another page
    const double zoom = GeometryForCell(shown.size()).zoom() * m_viewer->devicePixelRatioF();
    // Written as a negated less-than, so a NaN zoom also gives no coarse need.
    if (!(zoom < 0.5))
        return QSize();
    // The first picture is on screen for about a second: a level up to a
    // third smaller than the cell shows it is enlarged a little, and costs a
    // quarter of the next finer level, which the full decode waits behind.
    const double need = zoom * 0.75;
    return QSize(std::max(1, int(std::ceil(Columns() * need))), std::max(1, int(std::ceil(Rows() * need))));
}

bool ViewerImage::isJpeg2000() const
{
    // This uses the transfer syntax the data set was read with. Images without a DicomImage, such
    // as those from FromPixels, are never treated as JPEG 2000.
    const DcmDataset *dataset = m_data.owner() ? m_data.owner()->getDataset() : nullptr;
    if (!dataset)
        return false;
    return dicom::IsJpeg2000Syntax(dataset->getOriginalXfer());
}

void ViewerImage::takeResult(std::shared_ptr<const DecodedImage> pixels, const std::optional<QString> &failure)
{
    // Only the first result counts; later ones from the signal, WaitForPixels or a queued request
    // are dropped.
    if (m_state != PixelState::Pending)
        return;
    // Nothing of the coarse picture stays once the image has its pixels (or
    // cannot have them).
    QObject::disconnect(m_waitingCoarse);
    m_coarse = CoarsePicture();
    if (pixels) {
        m_pixels = std::move(pixels);
        m_state = PixelState::Ready;
        int what = PixelsChanged;
        // Only an image still on its default display takes the decoded default window. Example: a
        // stored-bits default of level 2048, width 4096 that the reader inverted to width -4096
        // becomes level 500, width -1000 when the pixels give level 500, width 1000.
        if (m_defaultShown) {
            // The default may be the pixel range, known only now; an image
            // inverted meanwhile stays inverted.
            Window window = m_pixels->DefaultWindow();
            if (m_window.width < 0.0)
                window.width = -window.width;
            // WindowChanged is added only when the window really differs, so an unchanged default
            // does not cost a second window redraw.
            if (window.level != m_window.level || window.width != m_window.width) {
                m_window = window;
                what |= WindowChanged;
            }
        }
        notify(what);
    } else {
        m_state = PixelState::Failed;
        // A missing pixel result with no failure text is recorded as "not decoded".
        m_failure = failure.value_or(QStringLiteral("not decoded"));
        notify(PixelsChanged);
    }
}

bool ViewerImage::WaitForPixels()
{
    if (m_state != PixelState::Pending)
        return m_state == PixelState::Ready;
    // The asynchronous wait is dropped, and the blocking Get of the cache answers instead.
    // DecodeError and AppError become Failed with their text; any other exception propagates with
    // the image still Pending.
    QObject::disconnect(m_waiting);
    try {
        takeResult(DecodedImageCache::Instance().Get(m_path), std::nullopt);
    } catch (const DecodeError &e) {
        takeResult(nullptr, e.reason());
    } catch (const AppError &e) {
        takeResult(nullptr, e.description());
    }
    return m_state == PixelState::Ready;
}

QString ViewerImage::FailureMessage() const
{
    return m_state == PixelState::Failed ? QStringLiteral("Cannot display: %1").arg(m_failure) : QString();
}

// ------------------------------------------------------------------ window

void ViewerImage::SetWindow(double level, double width)
{
    // Values are compared exactly, and an identical call neither notifies nor changes the default
    // flag.
    if (m_window.level == level && m_window.width == width)
        return;
    // Only the sign changed: the same display, inverted or back.
    if (m_window.level != level || std::abs(m_window.width) != std::abs(width))
        m_defaultShown = false;
    m_window = Window{level, width};
    notify(WindowChanged);
}

void ViewerImage::SetWindowWidth(double width)
{
    SetWindow(m_window.level, width);
}

void ViewerImage::SetWindowLevel(double level)
{
    SetWindow(level, m_window.width);
}

Window ViewerImage::DefaultWindow() const
{
    if (m_pixels)
        return m_pixels->DefaultWindow();
    // Before decoding there is no pixel range to pass, so the default comes from the attributes
    // alone.
    return DefaultWindowOf(m_attributes, std::nullopt);
}

void ViewerImage::ResetDisplayValues()
{
    m_window = DefaultWindow();
    m_defaultShown = true;
    // Notifies even when the window did not change, so a reset always redraws.
    notify(WindowChanged);
}

WindowParameters ViewerImage::WindowSettings() const
{
    WindowParameters settings{m_window.level, m_window.width, m_attributes.voiFunction, m_attributes.monochrome1};
    // A VOI lookup table is used only while the default display is shown; a window of the reader's
    // own uses level and width only. The decoded pixels' attributes are preferred once they exist.
    if (m_defaultShown)
        settings.voiLut = DefaultLutOf(m_pixels ? m_pixels->Attributes() : m_attributes);
    return settings;
}

// ------------------------------------------------------------------ geometry

void ViewerImage::SetFlipState(int bits)
{
    // Only the two low bits are kept, so 5 becomes 1.
    bits &= 3;
    if (bits == m_flip)
        return;
    m_flip = bits;
    notify(GeometryChanged);
}

void ViewerImage::SetRotateState(int quarterTurns)
{
    // This normalises any count of quarter turns to 0..3; for example, -1 becomes ((-1 % 4) + 4) %
    // 4 = 3.
    quarterTurns = ((quarterTurns % 4) + 4) % 4;
    if (quarterTurns == m_rotation)
        return;
    m_rotation = quarterTurns;
    notify(GeometryChanged);
}

void ViewerImage::SetZoom(double zoom)
{
    // Rejects zero, negative, NaN and infinite zooms without notifying.
    if (!(zoom > 0.0) || !std::isfinite(zoom) || zoom == m_zoom)
        return;
    m_zoom = zoom;
    notify(GeometryChanged);
}

void ViewerImage::SetScrollX(double x)
{
    // Any finite scroll is accepted, negative included; NaN and infinity are ignored.
    if (!std::isfinite(x) || x == m_scrollX)
        return;
    m_scrollX = x;
    notify(GeometryChanged);
}

void ViewerImage::SetScrollY(double y)
{
    if (!std::isfinite(y) || y == m_scrollY)
        return;
    m_scrollY = y;
    notify(GeometryChanged);
}

void ViewerImage::SetFitToCell(bool on)
{
    if (on == m_fit)
        return;
    m_fit = on;
    notify(GeometryChanged);
}

double ViewerImage::FittedZoom() const
{
    return DisplayGeometry::fitZoom(Columns(), Rows(), m_rotation, CellSize());
}

double ViewerImage::FittedScrollX() const
{
    // Outside a viewer the cell size is empty and the fitted scroll is 0.
    return CellSize().isEmpty() ? 0.0 : DisplayGeometry::fitScroll(Columns(), Rows(), m_rotation, CellSize()).x();
}

double ViewerImage::FittedScrollY() const
{
    return CellSize().isEmpty() ? 0.0 : DisplayGeometry::fitScroll(Columns(), Rows(), m_rotation, CellSize()).y();
}

double ViewerImage::ActualZoom() const
{
    // m_zoom and the scroll values are kept while fit is on, so turning fit off restores the
    // reader's own zoom and scroll.
    return m_fit ? FittedZoom() : m_zoom;
}

double ViewerImage::ActualScrollX() const
{
    return m_fit ? FittedScrollX() : m_scrollX;
}

double ViewerImage::ActualScrollY() const
{
    return m_fit ? FittedScrollY() : m_scrollY;
}

DisplayGeometry ViewerImage::Geometry() const
{
    return DisplayGeometry(Columns(), Rows(), m_flip, m_rotation, ActualZoom(), ActualScrollX(), ActualScrollY());
}

DisplayGeometry ViewerImage::GeometryForCell(QSize cell) const
{
    // Without fit, the given cell does not matter and the stored zoom and scroll are used.
    if (!m_fit)
        return DisplayGeometry(Columns(), Rows(), m_flip, m_rotation, m_zoom, m_scrollX, m_scrollY);
    const double z = DisplayGeometry::fitZoom(Columns(), Rows(), m_rotation, cell);
    const QPointF s = DisplayGeometry::fitScroll(Columns(), Rows(), m_rotation, cell);
    return DisplayGeometry(Columns(), Rows(), m_flip, m_rotation, z, s.x(), s.y());
}

// ------------------------------------------------------------------ labels, overlays, cell

void ViewerImage::SetLabelsVisible(bool visible)
{
    if (visible == m_labelsVisible)
        return;
    m_labelsVisible = visible;
    notify(LabelsChanged);
}

std::shared_ptr<ViewerLabel> ViewerImage::AddLabel(std::shared_ptr<ViewerLabel> label)
{
    auto added = m_labels.AddNew(std::move(label));
    notify(LabelsChanged);
    return added;
}

bool ViewerImage::HasOverlayData(int index) const
{
    // Example: index 3 looks up element 0x3000 of group 0x6006. An image without a DicomImage item
    // has no overlay data.
    if (index < 0 || index > 15)
        return false;
    return m_data.item() && m_data.Attribute(OverlayGroup(index), 0x3000).Exists();
}

bool ViewerImage::OverlayVisible(int index) const
{
    return index >= 0 && index < 16 && m_overlays.test(size_t(index));
}

const OverlayPlane *ViewerImage::Overlay(int index) const
{
    return index >= 0 && index < 16 ? m_overlayPlanes[size_t(index)].get() : nullptr;
}

std::vector<const OverlayPlane *> ViewerImage::VisibleOverlays() const
{
    std::vector<const OverlayPlane *> planes;
    // Overlays that are switched on but have no decoded plane are skipped.
    for (int i = 0; i < 16; ++i)
        if (m_overlays.test(size_t(i)) && m_overlayPlanes[size_t(i)])
            planes.push_back(m_overlayPlanes[size_t(i)].get());
    return planes;
}

void ViewerImage::readOverlayPlanes()
{
    // All 16 slots are rewritten, and a slot is null where ReadOverlayPlane finds no overlay.
    for (int i = 0; i < 16; ++i) {
        auto plane = ReadOverlayPlane(m_data.item(), i);
        m_overlayPlanes[size_t(i)] = plane ? std::make_shared<const OverlayPlane>(std::move(*plane)) : nullptr;
    }
}

void ViewerImage::SetOverlayVisible(int index, bool visible)
{
    // Indexes outside 0..15 are ignored rather than thrown on.
    if (index < 0 || index > 15 || m_overlays.test(size_t(index)) == visible)
        return;
    m_overlays.set(size_t(index), visible);
    notify(OverlaysChanged);
}

CellRect ViewerImage::Cell() const
{
    // An explicit cell wins over the grid. An image in no viewer reports the full 0..1000
    // rectangle.
    if (m_explicitCell)
        return *m_explicitCell;
    if (m_viewer)
        return m_viewer->GridCellOf(this);
    return CellRect{};
}

void ViewerImage::SetCell(const CellRect &cell)
{
    // The first explicit cell always notifies, even when it equals the grid cell.
    if (m_explicitCell && *m_explicitCell == cell)
        return;
    m_explicitCell = cell;
    notify(CellChanged);
}

void ViewerImage::ClearExplicitCell()
{
    if (!m_explicitCell)
        return;
    m_explicitCell.reset();
    notify(CellChanged);
}

QSize ViewerImage::CellSize() const
{
    return m_viewer ? m_viewer->CellSizeOf(this) : QSize();
}

void ViewerImage::SetOutline(bool shown, quint32 colour, int width)
{
    if (shown == m_outlineShown && colour == m_outlineColour && width == m_outlineWidth)
        return;
    m_outlineShown = shown;
    m_outlineColour = colour;
    m_outlineWidth = width;
    notify(OutlineChanged);
}

void ViewerImage::SetQuality(DisplayQuality quality)
{
    if (quality == m_quality)
        return;
    m_quality = quality;
    notify(QualityChanged);
}

// ------------------------------------------------------------------ redraw

void ViewerImage::SetRedraw(bool on)
{
    if (on == m_redraw)
        return;
    m_redraw = on;
    // Switching on emits all the collected changes once. Example: with redraw off, SetZoom and
    // then SetWindow collect 0x04 | 0x02, and switching on emits changed(6).
    if (on && m_pending) {
        const int what = m_pending;
        m_pending = 0;
        emit changed(what);
    }
}

void ViewerImage::notify(int what)
{
    if (!m_redraw) {
        m_pending |= what;
        return;
    }
    emit changed(what);
}

// ------------------------------------------------------------------ pictures

QImage ViewerImage::RenderAsShown(QSize cell, bool withLabels) const
{
    QImage picture(cell, QImage::Format_RGB32);
    picture.fill(Qt::black);
    const DisplayGeometry g = GeometryForCell(cell);
    // Without pixels the picture stays black, and the coarse picture is not used here; the shutter
    // and labels are still painted over it.
    if (m_pixels) {
        CellRenderer renderer;
        // Rest quality averages the pixels each screen pixel covers, while Interactive quality
        // takes the nearest pixel.
        const Sampling sampling = m_quality == DisplayQuality::Rest ? Sampling::Area : Sampling::Nearest;
        // copy() gives the picture its own data before the painter draws on it.
        picture = renderer.Render(m_pixels, g, cell, sampling, WindowSettings()).copy();
    }
    QPainter painter(&picture);
    PaintShutter(painter, *this, g, QRectF(QPointF(0, 0), QSizeF(cell)));
    if (withLabels)
        LabelPainter::Paint(painter, *this, g, QRectF(QPointF(0, 0), QSizeF(cell)));
    painter.end();
    return picture;
}

QImage ViewerImage::RenderScaled(double zoom, bool withLabels) const
{
    // A zero, negative or NaN zoom is drawn at 1.
    if (!(zoom > 0.0))
        zoom = 1.0;
    const DisplayGeometry unzoomed(Columns(), Rows(), m_flip, m_rotation, 1.0, 0.0, 0.0);
    const QSize size = unzoomed.displaySize();
    // The unzoomed display size is scaled by zoom and rounded, never below 1 by 1. Scroll is
    // always 0 and fit-to-cell is ignored, so the whole image is drawn whatever the cell.
    const QSize cell(std::max(1, int(std::lround(size.width() * zoom))), std::max(1, int(std::lround(size.height() * zoom))));
    const DisplayGeometry g(Columns(), Rows(), m_flip, m_rotation, zoom, 0.0, 0.0);
    QImage picture(cell, QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (m_pixels) {
        CellRenderer renderer;
        picture = renderer.Render(m_pixels, g, cell, Sampling::Area, WindowSettings()).copy();
    }
    QPainter painter(&picture);
    PaintShutter(painter, *this, g, QRectF(QPointF(0, 0), QSizeF(cell)));
    if (withLabels)
        LabelPainter::Paint(painter, *this, g, QRectF(QPointF(0, 0), QSizeF(cell)));
    painter.end();
    return picture;
}

} // namespace viewer
