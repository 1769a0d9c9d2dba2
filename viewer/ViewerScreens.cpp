/*
 * Puts images on the viewer's two screens and changes how they are shown. ShowImage reads a file
 * from the current user's image store, dresses it with annotations, appends it to a screen, fits
 * it and applies a protocol cell's settings. The flip, rotate, invert, reset, grid and label
 * commands find their target through GetSelectedImage, which prefers a selected cell on either
 * screen over the screen's current image. The anonymous helpers run while redraw is off, so each
 * change is drawn once. Most entry points wrap their work in RunLogged under a label naming the
 * operation; ClearViewports and GetSelectedImage swallow errors themselves.
 */
#include "ViewerScreens.h"

#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
#include "ViewPortPlacement.h"
#include "ViewerGlobals.h"
#include "ViewerImage.h"

#include <AppError.h>
#include <AppState.h>
#include <ErrorLog.h>
#include <ImageKey.h>
#include <ImageStorePath.h>
#include <KeyedCollection.h>
#include <cUser.h>
#include <cViewPort.h>

namespace {

// The annotation labels follow window and zoom by themselves; this makes
// sure the zoom label shows the zoom just set even when nothing else moved.
void refreshZoomLabel(viewer::ViewerImage &image)
{
    // Images without an annotation binding are skipped, because Of gives null for them.
    if (auto *binding = viewer::ImageAnnotationsBinding::Of(image))
        binding->Refresh();
}

// Fit-to-cell chooses zoom and scroll; they are then kept as the image's own,
// so later zooming and panning start from the fitted view.
void freezeFittedView(viewer::ViewerImage &image)
{
    // Fit-to-cell must be on while the fitted zoom and scroll are read. It is switched off before
    // they are set back, so they become the image's own values rather than ones recomputed from
    // the cell.
    image.SetFitToCell(true);
    const double zoom = image.FittedZoom();
    const double scrollX = image.FittedScrollX();
    const double scrollY = image.FittedScrollY();
    image.SetFitToCell(false);
    image.SetScrollX(scrollX);
    image.SetScrollY(scrollY);
    image.SetZoom(zoom);
}

// Applies a protocol cell's inversion, flip and zoom to an image just fitted.
void applyViewPort(viewer::ViewerImage &image, const cViewPort &viewPort)
{
    // Inversion is a negated window width, so a width of 400 becomes -400, and inverting twice
    // restores it.
    if (viewPort.InverseVideo())
        image.SetWindowWidth(-image.WindowWidth());
    // Any non-zero view port flip sets state 1, the left-to-right bit that FlipImage toggles for
    // direction 2.
    if (viewPort.FlipState())
        image.SetFlipState(1);
    const int zoomCode = viewPort.Zoom();
    // A zoom code of 0 or below keeps the fitted view, scroll included.
    if (zoomCode <= 0)
        return;
    // ZoomX2 doubles the fitted zoom, so 0.75 becomes 1.5. FullResolution sets 1.0. Any other
    // positive code keeps the zoom but still has its scroll recomputed below.
    if (zoomCode == ZoomCode::ZoomX2)
        image.SetZoom(2.0 * image.Zoom());
    else if (zoomCode == ZoomCode::FullResolution)
        image.SetZoom(1.0);
    // Placed in its own cell, so it holds for grids of several cells.
    const QPointF scroll = viewer::ViewPortScroll(image.Columns(), image.Rows(), image.SideCode(), image.Zoom(),
                                                  image.ScrollX(), image.CellSize());
    // The scroll is derived from the zoom just set, so this must come after the zoom change.
    image.SetScrollY(scroll.y());
    image.SetScrollX(scroll.x());
}

} // namespace

void ThrowObjectNotSet()
{
    constexpr int kObjectNotSet = 91;
    // Error number 91 is the one the header documents for a command with nothing to act on.
    throw AppError(kObjectNotSet, QStringLiteral("Object variable or With block variable not set"));
}

ViewerScreens::ViewerScreens(viewer::DicomViewer *left, viewer::DicomViewer *right) : m_screens{left, right}
{
}

viewer::DicomViewer *ViewerScreens::dv1(int index) const
{
    // Only 0 (left) and 1 (right) are valid; e.g. 2 throws CollectionError::OutOfRange with the
    // index in the message.
    if (index < 0 || index > 1)
        throw AppError(CollectionError::OutOfRange, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    return m_screens[index];
}

// ------------------------------------------------------------------ showing images

void ViewerScreens::ShowImage(int screen, const QString &key, long clearFirst, const cViewPort *viewPort)
{
    RunLogged(QStringLiteral("ViewPortForm ShowImage"), [&] {
        const ImageKey parts = ImageKey::Parse(key);
        // Without a logged-in user there is no image store to read from.
        if (!gCurrentUser)
            ThrowObjectNotSet();
        // The key may come from received data: only valid UIDs become a path.
        const QString path = UserImagePath(gCurrentUser->UserDir(), parts.studyUid, parts.imageUid);
        viewer::DicomViewer *view = dv1(screen);
        const auto fresh = viewer::ViewerImage::Read(path);

        // Dressed for the cell it is about to take.
        const QSize cell = clearFirst == 1 ? view->size() : view->CellRectAt(0).size();
        viewer::CreateImageAnnotations(*fresh, false, cell);

        // The screen is cleared only after the read and annotation steps succeed, so a failed read
        // leaves the screen's images in place.
        if (clearFirst == 1) {
            view->ClearImages();
            view->SetGrid(1, 1);
        }
        view->AddImage(fresh);
        // The image just appended is the last one, at 1-based position ImageCount.
        const auto image = view->Image(view->ImageCount());

        // Fit, view port, quality and overlays are applied while drawing is off, so the image is
        // drawn once, at the end.
        image->SetRedraw(false);
        freezeFittedView(*image);
        if (viewPort)
            applyViewPort(*image, *viewPort);
        image->SetQuality(viewer::DisplayQuality::Rest);
        refreshZoomLabel(*image);
        // Overlay planes 0 to 15 are checked, and each one that carries data is made visible.
        for (int i = 0; i < 16; ++i)
            if (image->HasOverlayData(i))
                image->SetOverlayVisible(i, true);
        image->SetRedraw(true);
    });
}

void ViewerScreens::ClearViewports()
{
    for (viewer::DicomViewer *screen : m_screens) {
        // Each step has its own try block, so a failure in one step does not stop the other step
        // or the other screen.
        try {
            screen->ClearSelection();
        } catch (...) {
        }
        try {
            screen->ClearImages();
        } catch (...) {
        }
    }
}

std::shared_ptr<viewer::ViewerImage> ViewerScreens::GetSelectedImage(int screen) const
{
    try {
        // A selection on either screen wins over the screen argument: with a cell selected on the
        // right, screen 0 still gets the right image.
        for (const viewer::DicomViewer *view : m_screens)
            if (auto selected = view->SelectedImage())
                return selected;
        // dv1 throws for an index other than 0 or 1; the catch turns that into a null result.
        const viewer::DicomViewer *view = dv1(screen);
        if (view->ImageCount() > 0)
            return view->CurrentImage();
    } catch (...) {
        // No image to act on.
    }
    return nullptr;
}

int ViewerScreens::GetSelectedScreen() const
{
    // If both screens reported a selection, the left one would win; with no selection the result
    // is 0.
    return SelectedCell(0) != -1 ? 0 : SelectedCell(1) != -1 ? 1 : 0;
}

int ViewerScreens::IsImageOnDisplay(int screen, const QString &key) const
{
    int found = 0;
    RunLogged(QStringLiteral("ViewPortForm IsImageOnDisplay"), [&] {
        const ImageKey parts = ImageKey::Parse(key);
        const auto &lookup = viewer::InstalledOpenImageLookup();
        // A missing lookup counts as "not open". The throw is left to RunLogged, and found stays
        // 0.
        if (!lookup || !lookup(parts.patientId, parts.studyUid, parts.imageUid))
            throw AppError(CollectionError::OutOfRange,
                           QStringLiteral("Image %1 is not among the open patients' images").arg(parts.imageUid));
        const viewer::DicomViewer *view = dv1(screen);
        for (int i = 1; i <= view->ImageCount(); ++i)
            if (view->Image(i)->Data().InstanceUID().value_or(QString()) == parts.imageUid) {
                found = i;
                // This return leaves only the lambda; the first match, at the lowest position, is
                // the one reported.
                return;
            }
    });
    return found;
}

// ------------------------------------------------------------------ commands

void ViewerScreens::FlipImage(int screen, long direction)
{
    const auto image = GetSelectedImage(screen);
    if (!image)
        return;
    // XOR toggles one bit, so the same flip twice restores the image, and state 3 means both
    // mirrors.
    if (direction == 1)
        image->SetFlipState(image->FlipState() ^ 2);
    else if (direction == 2)
        image->SetFlipState(image->FlipState() ^ 1);
}

void ViewerScreens::RotateImage(int screen, long direction)
{
    const auto image = GetSelectedImage(screen);
    if (!image)
        return;
    // Rotate states run 0 to 3. Adding 3 modulo 4 turns one step back without going negative, so 0
    // becomes 3.
    if (direction == 1)
        image->SetRotateState((image->RotateState() + 1) % 4);
    else if (direction == 3)
        image->SetRotateState((image->RotateState() + 3) % 4);
}

void ViewerScreens::InvertImage(int screen)
{
    if (const auto image = GetSelectedImage(screen))
        image->SetWindowWidth(-image->WindowWidth());
}

void ViewerScreens::ResetImage(int screen, std::shared_ptr<viewer::ViewerImage> image)
{
    if (!image)
        image = GetSelectedImage(screen);
    if (!image)
        return;
    RunLogged(QStringLiteral("ViewportForm ResetImage"), [&] {
        // One drawing for the whole reset.
        image->SetRedraw(false);
        // Rotation, flip and display values are reset before freezeFittedView, so the fitted zoom
        // and scroll are taken for the reset image.
        image->SetRotateState(0);
        image->SetFlipState(0);
        image->ResetDisplayValues();
        freezeFittedView(*image);
        refreshZoomLabel(*image);
    });
    // Drawing goes on whatever step failed, so the image never freezes.
    image->SetRedraw(true);
}

void ViewerScreens::FitImage(viewer::ViewerImage &image)
{
    // The caller's redraw state is restored, not forced on, so a caller that has turned drawing
    // off still controls when the image is drawn.
    const bool redraw = image.Redraw();
    image.SetRedraw(false);
    freezeFittedView(image);
    refreshZoomLabel(image);
    image.SetRedraw(redraw);
}

void ViewerScreens::CustomFormats(int screen, long rows, long columns)
{
    RunLogged(QStringLiteral("ViewportForm CustomFormats"), [&] {
        viewer::DicomViewer *view = dv1(screen);
        view->SetGrid(int(rows), int(columns));
        // Every image is fully reset, including its rotation, flip and window, not only refitted
        // to the new cell size.
        for (int i = 1; i <= view->ImageCount(); ++i)
            ResetImage(screen, view->Image(i));
    });
}

void ViewerScreens::ClearLabels(int screen)
{
    RunLogged(QStringLiteral("ViewportForm ClearLabels"), [&] {
        const auto image = GetSelectedImage(screen);
        if (!image)
            ThrowObjectNotSet();
        viewer::ViewerLabels &labels = image->Labels();
        const QString annotation = viewer::AnnotationTag();
        // Removal runs from the end, so removing item k does not shift the items still to be
        // visited.
        for (int k = labels.Count(); k >= 1; --k)
            if (labels.Item(k)->Tag() != annotation)
                labels.Remove(k);
        const auto *binding = viewer::ImageAnnotationsBinding::Of(*image);
        // Each of the three measurement lines comes from the binding when there is one, and
        // otherwise from the label collection starting at gMeasureLabelIndex.
        for (int line = 0; line < 3; ++line) {
            std::shared_ptr<viewer::ViewerLabel> label =
                binding ? binding->Label(viewer::AnnotationLabel::FirstMeasure + line) : nullptr;
            if (!label)
                label = labels.Item(gMeasureLabelIndex + line);   // throws when there is none
            label->SetText(QString());
        }
        image->Refresh();
    });
}

// ------------------------------------------------------------------ selection

int ViewerScreens::SelectedCell(int screen) const
{
    const int position = dv1(screen)->SelectedPosition();
    // A position of 0 or below means no cell is selected.
    return position > 0 ? position : -1;
}

void ViewerScreens::SelectCell(int screen, int position)
{
    // The image is fetched before any selection is cleared, so a bad position throws while the old
    // selection is still in place.
    const auto image = dv1(screen)->Image(position);   // throws for an empty cell
    for (viewer::DicomViewer *view : m_screens)
        view->ClearSelection();
    dv1(screen)->SetSelectedImage(image);
}

void ViewerScreens::EachImage(const std::function<void(viewer::ViewerImage &)> &step) const
{
    // Positions are 1-based. The left screen is visited before the right one.
    for (const viewer::DicomViewer *view : m_screens)
        for (int i = 1; i <= view->ImageCount(); ++i)
            step(*view->Image(i));
}
