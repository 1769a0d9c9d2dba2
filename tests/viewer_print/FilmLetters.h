#pragma once

// Measures letters on a printed picture: light text on a dark picture.

#include <QImage>
#include <QRect>

// The height in pixels of the capital letters of the one line of text inside
// `box` of `picture`: the shortest of the glyphs that stand on the line's
// baseline and are nearly as tall as its tallest (capitals and digits; the
// small letters, brackets and punctuation are left out). 0 when there is no
// text there. A pixel is part of a glyph when it is at least half as light
// as the lightest pixel in the box.
int CapitalLetterHeight(const QImage &picture, QRect box);
