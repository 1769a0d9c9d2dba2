#include "PrintPictures.h"

#include "AppError.h"
#include "DicomViewer.h"
#include "FilmTextLayout.h"
#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "ViewerImage.h"

#include <QPainter>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <utility>

namespace viewer {

namespace {

// The largest enlargement of a cell for film: beyond this the picture only
// grows, it gains no detail.
constexpr double kLargestEnlargement = 8.0;

QImage grey(const QImage &picture)
{
    return picture.convertToFormat(QImage::Format_Grayscale8);
}

// The picture of `copy` for film: its image as shown in a cell of `printed`
// pixels and its labels, the texts above the reader's graphics.
QImage filmPicture(const ViewerImage &copy, QSize printed)
{
    QImage picture = copy.RenderAsShown(printed, false);
    if (copy.LabelsVisible()) {
        QPainter painter(&picture);
        LabelPainter::PaintForFilm(painter, copy, copy.GeometryForCell(printed), QRectF(QPointF(0, 0), QSizeF(printed)));
    }
    return grey(picture);
}

// Refuses a film on which an image box would not say whose film it is.
void refuseUnidentified(bool identified)
{
    if (!identified)
        throw AppError(ErrorNumber::Dicom,
                       QStringLiteral("The patient's name, ID, exam date, side and view do not fit an image box of "
                                      "this film at a readable size. Choose a larger film or fewer images."));
}

// CellCopyForPrint, and whether the copy says whose film it is.
std::pair<std::shared_ptr<ViewerImage>, bool> cellCopy(const ViewerImage &image, QSize shown, QSize printed,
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
    const bool identified = LayOutTextsForFilm(*copy, shown, printed, millimetresPerPixel);
    return {copy, identified};
}

// PrintCopyOf, and whether the copy says whose film it is.
std::pair<std::shared_ptr<ViewerImage>, bool> printCopy(const ViewerImage &image, const FilmSheet &sheet)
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
    const bool identified =
        LayOutTextsForFilm(*copy, shown.isEmpty() ? size : shown, size, MillimetresPerPixel(sheet, 1, 1, size));
    copy->SetLabelsVisible(true);
    return {copy, identified};
}

} // namespace

std::shared_ptr<ViewerImage> CellCopyForPrint(const ViewerImage &image, QSize shown, QSize printed,
                                              double millimetresPerPixel)
{
    return cellCopy(image, shown, printed, millimetresPerPixel).first;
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
        const auto [copy, identified] = cellCopy(*image, shown, printed, millimetres);
        cells.push_back(FilmCell{copy, printed, identified});
    }
    return cells;
}

FilmPictures ScreenForPrint(const DicomViewer &viewer, const FilmSheet &sheet)
{
    FilmPictures film;
    film.displayFormat = StandardDisplayFormat(viewer.Columns(), viewer.Rows());
    // The copies are made first; their pictures, the costly part, side by
    // side. Each picture renders its rows in bands on the global pool and
    // waits for them: the pictures go on a pool of their own, or as many
    // pictures as the global pool has threads would take them all and wait
    // for bands that never start.
    const std::vector<FilmCell> cells = ScreenCellsForPrint(viewer, sheet);
    for (const FilmCell &cell : cells)
        refuseUnidentified(cell.identified);
    QThreadPool pictures;
    film.pictures = QtConcurrent::blockingMapped<std::vector<QImage>>(
        &pictures, cells, [](const FilmCell &cell) { return filmPicture(*cell.copy, cell.printed); });
    return film;
}

std::shared_ptr<ViewerImage> PrintCopyOf(const ViewerImage &image, const FilmSheet &sheet)
{
    return printCopy(image, sheet).first;
}

FilmPictures ImageForPrint(const ViewerImage &image, const FilmSheet &sheet)
{
    const auto [copy, identified] = printCopy(image, sheet);
    refuseUnidentified(identified);
    const QSize size(std::max(1, image.Columns()), std::max(1, image.Rows()));
    return FilmPictures{StandardDisplayFormat(1, 1), {filmPicture(*copy, size)}};
}

} // namespace viewer
