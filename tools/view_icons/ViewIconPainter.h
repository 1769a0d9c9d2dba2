#pragma once

#include <QImage>
#include <QString>

// Draws the icon of one view code for the library of views: a breast outline
// as the view shows it (chest wall on the right for the right breast, mirrored
// for the left), with the view's name written underneath. Codes 998 and 999
// (the cells of the generated all-new-views and other-views steps) get a grid
// of four images and a capture frame. The icon is drawn at twice the size of
// the library's icon boxes so that their box averaging smooths it.
QImage PaintViewIcon(int code);

// The file name of a code's icon: 100 + code for the views 0 to 20, the code
// itself for 998 and 999.
QString ViewIconFileName(int code);

constexpr int kViewIconWidth = 152;
constexpr int kViewIconHeight = 188;
