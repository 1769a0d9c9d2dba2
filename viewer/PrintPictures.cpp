#include "PrintPictures.h"

#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "ViewerImage.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// The largest enlargement of a cell for film: beyond this the picture only
// grows, it gains no detail.
constexpr double kLargestEnlargement = 8.0;

QImage grey(const QImage &picture)
{
    return picture.convertToFormat(QImage::Format_Grayscale8);
}

// Lays the on-image texts of `copy` (bound to it) out for a picture of
// `printed` pixels, a pixel of which covers `millimetresPerPixel` on film,
// and grows the reader's own texts (notes, outline numbers) that would be
// smaller than the least size there.
void layOutForFilm(ViewerImage &copy, QSize shown, QSize printed, double millimetresPerPixel)
{
    if (ImageAnnotationsBinding *binding = ImageAnnotationsBinding::Of(copy)) {
        std::array<bool, AnnotationLabel::Count + 1> showsNothing{};
        for (int which = 1; which <= AnnotationLabel::Count; ++which) {
            const auto label = binding->Label(which);
            showsNothing[size_t(which)] = !label || !label->Visible() || label->Text().isEmpty();
        }
        const FilmAnnotationLayout layout = LayOutFilmAnnotations(shown, printed, millimetresPerPixel, showsNothing);
        for (int which = 1; which <= AnnotationLabel::Count; ++which)
            if (const auto label = binding->Label(which))
                PlaceFilmAnnotationLabel(*label, which, printed, layout);
        if (const auto zoom = binding->Label(AnnotationLabel::Zoom))
            zoom->SetText(ZoomLabelText(ShownZoom(copy, printed)));
    }
    // A whole pixel size whose capitals are drawn at least the least height.
    const double least = LeastFilmFontSize(millimetresPerPixel);
    const double zoom = copy.GeometryForCell(printed).zoom();
    for (const auto &label : copy.Labels()) {
        if (label->LabelType() != LabelKind::Text || label->Tag() == AnnotationTag())
            continue;
        // A text tied to the image is sized in image pixels and drawn at
        // that size times the zoom, rounded to a whole pixel size: compared
        // as drawn.
        const double scale = label->ImageTied() && zoom > 0.0 ? zoom : 1.0;
        if (LabelPainter::TextFont(label->FontSize() * scale).pixelSize() < least)
            label->SetFontSize(least / scale);
    }
}

} // namespace

std::shared_ptr<ViewerImage> CellCopyForPrint(const ViewerImage &image, QSize shown, QSize printed,
                                              double millimetresPerPixel)
{
    const std::shared_ptr<ViewerImage> copy = image.DisplayCopy();
    if (!copy->FitToCell() && !shown.isEmpty()) {
        const double factor = double(printed.width()) / shown.width();
        copy->SetZoom(copy->Zoom() * factor);
        copy->SetScrollX(copy->ScrollX() * factor);
        copy->SetScrollY(copy->ScrollY() * factor);
    }
    // The on-image texts are placed in cell pixels: placed anew for film.
    layOutForFilm(*copy, shown, printed, millimetresPerPixel);
    return copy;
}

std::vector<FilmCell> ScreenCellsForPrint(const DicomViewer &viewer, const FilmSheet &sheet)
{
    std::vector<FilmCell> cells;
    const int first = viewer.CurrentIndex();
    if (first < 1)
        return cells;
    const int last = std::min(viewer.ImageCount(), first + viewer.CellCount() - 1);
    for (int position = first; position <= last; ++position) {
        const std::shared_ptr<ViewerImage> image = viewer.Image(position);
        image->WaitForPixels();
        QSize shown = viewer.ImageRect(position).size();
        if (shown.isEmpty())
            shown = viewer.CellRectAt(position - first).size();
        if (shown.isEmpty())
            shown = QSize(std::max(1, image->Columns()), std::max(1, image->Rows()));
        const double zoom = image->FitToCell() ? image->FittedZoom() : image->ActualZoom();
        const double factor = zoom > 0.0 ? std::clamp(1.0 / zoom, 1.0, kLargestEnlargement) : 1.0;
        const QSize printed(std::max(1, int(std::lround(shown.width() * factor))),
                            std::max(1, int(std::lround(shown.height() * factor))));
        const double millimetres = MillimetresPerPixel(sheet, viewer.Columns(), viewer.Rows(), printed);
        cells.push_back(FilmCell{CellCopyForPrint(*image, shown, printed, millimetres), printed});
    }
    return cells;
}

FilmPictures ScreenForPrint(const DicomViewer &viewer, const FilmSheet &sheet)
{
    FilmPictures film;
    film.displayFormat = StandardDisplayFormat(viewer.Columns(), viewer.Rows());
    // The copies are made first; their pictures, the costly part, side by side.
    film.pictures = QtConcurrent::blockingMapped<std::vector<QImage>>(
        ScreenCellsForPrint(viewer, sheet),
        [](const FilmCell &cell) { return grey(cell.copy->RenderAsShown(cell.printed, true)); });
    return film;
}

std::shared_ptr<ViewerImage> PrintCopyOf(const ViewerImage &image, const FilmSheet &sheet)
{
    // The texts keep the size they have to the image on screen.
    const QSize shown = image.Viewer() && !image.CellSize().isEmpty() ? image.CellSize() : QSize();
    std::shared_ptr<ViewerImage> copy = image.DisplayCopy();
    copy->WaitForPixels();
    // Only the print set of texts goes on film, laid out for the whole image.
    while (copy->Labels().Count() > 0)
        copy->Labels().Remove(copy->Labels().Count());
    delete ImageAnnotationsBinding::Of(*copy);
    copy->SetFlipState(0);
    copy->SetRotateState(0);
    copy->SetFitToCell(true);
    const QSize size(std::max(1, image.Columns()), std::max(1, image.Rows()));
    CreateImageAnnotations(*copy, true, size);
    layOutForFilm(*copy, shown.isEmpty() ? size : shown, size, MillimetresPerPixel(sheet, 1, 1, size));
    copy->SetLabelsVisible(true);
    return copy;
}

FilmPictures ImageForPrint(const ViewerImage &image, const FilmSheet &sheet)
{
    const std::shared_ptr<ViewerImage> copy = PrintCopyOf(image, sheet);
    const QSize size(std::max(1, image.Columns()), std::max(1, image.Rows()));
    return FilmPictures{StandardDisplayFormat(1, 1), {grey(copy->RenderAsShown(size, true))}};
}

} // namespace viewer
