#pragma once

// The pictures a print sends: the layout of a screen as it is shown, or one
// image whole, each at the size it is printed with the on-image texts laid
// out for that size as on screen, and never smaller than a readable height
// on the sheet they are printed on.

#include "FilmAnnotationLayout.h"
#include "FilmSettings.h"
#include "FilmSheet.h"

#include <QImage>
#include <QSize>

#include <memory>
#include <vector>

namespace viewer {

class DicomViewer;
class ViewerImage;

struct FilmPictures
{
    QString displayFormat;          // "STANDARD\<columns>,<rows>"
    std::vector<QImage> pictures;   // 8-bit grey, in image box order
};

// One cell of a printed screen: the copy of its image laid out for film, the
// size of its picture, and whether it says whose film it is (the patient's
// name, ID, exam date, side and view that the screen shows all printed
// whole; LayOutTextsForFilm).
struct FilmCell
{
    std::shared_ptr<ViewerImage> copy;
    QSize printed;
    bool identified = true;
};

// The images shown on `viewer` (from its current image, as many as its grid
// holds), each as shown in its cell, with its mirrors, rotation, window and
// labels, enlarged so that the image goes at up to its own resolution.
std::vector<FilmCell> ScreenCellsForPrint(const DicomViewer &viewer, const FilmSheet &sheet = FilmSheet());

// The pictures of ScreenCellsForPrint, the texts above the reader's graphics;
// the display format is the viewer's grid. No pictures for an empty screen.
// Throws AppError, before any picture is made, when an image box would not
// say whose film it is.
FilmPictures ScreenForPrint(const DicomViewer &viewer, const FilmSheet &sheet = FilmSheet());

// The copy of `image` that shows in a picture of `printed` pixels what a cell
// of `shown` pixels shows, its on-image texts placed anew for the printed
// size, a pixel of which covers `millimetresPerPixel` on the sheet.
std::shared_ptr<ViewerImage> CellCopyForPrint(const ViewerImage &image, QSize shown, QSize printed,
                                              double millimetresPerPixel);

// The copy of `image` that goes on film alone: unmirrored, unturned, fitted
// to a cell of its own size, with the print set of on-image texts laid out
// for that size (as on the image's screen cell) and nothing else.
std::shared_ptr<ViewerImage> PrintCopyOf(const ViewerImage &image, const FilmSheet &sheet = FilmSheet());

// The whole image at its own resolution, unmirrored and unturned, with the
// print set of on-image texts laid out for that size; "STANDARD\1,1". Throws
// AppError when the picture would not say whose film it is.
FilmPictures ImageForPrint(const ViewerImage &image, const FilmSheet &sheet = FilmSheet());

} // namespace viewer
