#include "PrintPictures.h"

#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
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

// A copy of `image` that shows in a cell of `printed` pixels what it shows in
// one of `shown` pixels.
std::shared_ptr<ViewerImage> copyForCell(const ViewerImage &image, QSize shown, QSize printed)
{
    const std::shared_ptr<ViewerImage> copy = image.DisplayCopy();
    if (!copy->FitToCell() && !shown.isEmpty()) {
        const double factor = double(printed.width()) / shown.width();
        copy->SetZoom(copy->Zoom() * factor);
        copy->SetScrollX(copy->ScrollX() * factor);
        copy->SetScrollY(copy->ScrollY() * factor);
    }
    // The on-image texts are placed in cell pixels: placed anew for film.
    if (ImageAnnotationsBinding *binding = ImageAnnotationsBinding::Of(*copy)) {
        for (int which = 1; which <= AnnotationLabel::Count; ++which)
            if (const auto label = binding->Label(which))
                PlaceAnnotationLabel(*label, which, printed);
        if (const auto zoom = binding->Label(AnnotationLabel::Zoom))
            zoom->SetText(ZoomLabelText(ShownZoom(*copy, printed)));
    }
    return copy;
}

} // namespace

QImage CellForPrint(const ViewerImage &image, QSize shown, QSize printed)
{
    return grey(copyForCell(image, shown, printed)->RenderAsShown(printed, true));
}

FilmPictures ScreenForPrint(const DicomViewer &viewer)
{
    FilmPictures film;
    film.displayFormat = StandardDisplayFormat(viewer.Columns(), viewer.Rows());
    const int first = viewer.CurrentIndex();
    if (first < 1)
        return film;
    const int last = std::min(viewer.ImageCount(), first + viewer.CellCount() - 1);
    struct Cell
    {
        std::shared_ptr<ViewerImage> copy;
        QSize printed;
    };
    std::vector<Cell> cells;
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
        cells.push_back(Cell{copyForCell(*image, shown, printed), printed});
    }
    // The copies are made here; their pictures, the costly part, side by side.
    film.pictures = QtConcurrent::blockingMapped<std::vector<QImage>>(
        cells, [](const Cell &cell) { return grey(cell.copy->RenderAsShown(cell.printed, true)); });
    return film;
}

std::shared_ptr<ViewerImage> PrintCopyOf(const ViewerImage &image)
{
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
    copy->SetLabelsVisible(true);
    return copy;
}

FilmPictures ImageForPrint(const ViewerImage &image)
{
    const std::shared_ptr<ViewerImage> copy = PrintCopyOf(image);
    const QSize size(std::max(1, image.Columns()), std::max(1, image.Rows()));
    return FilmPictures{StandardDisplayFormat(1, 1), {grey(copy->RenderAsShown(size, true))}};
}

} // namespace viewer
