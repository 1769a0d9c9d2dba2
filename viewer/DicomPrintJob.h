#pragma once

// One print to a DICOM printer (Basic Grayscale Print Management): a film
// session, a film box of the settings' display format, one grayscale image
// box per picture, the print, and the film session deleted again, all in one
// association.

#include "FilmSettings.h"

#include <QImage>
#include <QString>

#include <vector>

namespace viewer {

// Checks the settings and pictures before anything is sent; the reason when
// they cannot be printed, empty when they can: no pictures, more pictures
// than the display format holds, copies outside 1 to 99, no printer address.
QString PrintRefusal(const FilmSettings &settings, const std::vector<QImage> &pictures);

// Prints the pictures (8-bit grey, one per image box in order). Throws
// AppError with a reason the reader can act on: the printer not reachable,
// the association refused, or the request that failed with its status.
void PrintFilm(const FilmSettings &settings, const std::vector<QImage> &pictures);

} // namespace viewer
