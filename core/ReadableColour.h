#pragma once

#include <QColor>

// How far two colours stand apart in lightness, from 1 (the same) to 21
// (black and white): the ratio of their relative luminances, each plus 0.05.
double ContrastRatio(const QColor &a, const QColor &b);

// `preferred` where it stands out from `background` (a ratio of at least
// 4.5, as text must to be read at a glance), else black or white, whichever
// stands out more.
QColor ReadableTextColour(const QColor &background, const QColor &preferred);
