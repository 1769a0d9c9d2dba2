#pragma once

// What the film tests share: the films they print on, a print to a print SCP
// of their own, and the measurements they draw on an image.

#include "PrintPictures.h"

#include <QImage>
#include <QRectF>

#include <vector>

namespace viewer {
class ViewerImage;
}

// A film size of the printer.
struct Film
{
    const char *sizeId;
    double widthMillimetres, heightMillimetres;   // upright
};

// The image boxes a print SCP of its own received of `pictures` printed on
// `film`; a failure to start it, to print or a count of boxes other than the
// pictures' fails the test.
std::vector<QImage> PrintOnOwnScp(const Film &film, const viewer::FilmPictures &pictures);

// Draws a measurement of mouse tool `tool` over `shape` (image pixels) on
// `image`, tied to the image, its text in the measurement lines.
void DrawMeasurement(viewer::ViewerImage &image, int tool, const QRectF &shape);
