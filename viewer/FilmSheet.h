#pragma once

// The printed sheet in millimetres, from the film box's Film Size ID and
// orientation, and how large a picture's pixel comes out on it.

#include <QSize>
#include <QString>

namespace viewer {

struct FilmSheet
{
    // 8 x 10 inches, upright: the first film size a printer offers.
    double widthMillimetres = 203.2;
    double heightMillimetres = 254.0;
};

// The sheet of a Film Size ID ("8INX10IN", "8_5INX11IN", "24CMX30CM", "A4",
// "A3") turned as `orientation` ("PORTRAIT" or "LANDSCAPE") says; an ID that
// names no size gives the default sheet, so that film texts are never made
// smaller than they would be on it.
FilmSheet FilmSheetOf(const QString &filmSizeId, const QString &orientation);

// Millimetres a pixel of a picture of `picture` pixels covers on `sheet`
// when the picture is fitted into its image box of a grid of `columns` x
// `rows` boxes.
double MillimetresPerPixel(const FilmSheet &sheet, int columns, int rows, QSize picture);

} // namespace viewer
