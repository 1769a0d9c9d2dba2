#pragma once

#include <QRect>

#include <cmath>

// Window layout rules are given in twips: 15 twips per pixel horizontally and
// vertically on ordinary screens.
constexpr double kTwipsPerPixel = 15.0;

// The whole number nearest to `value`, halves to the even one (1.5 gives 2,
// 2.5 gives 2): how fractions become whole twips or pixels.
inline int NearestWhole(double value)
{
    return static_cast<int>(std::nearbyint(value));
}

inline int TwipsToPixels(double twips, double twipsPerPixel = kTwipsPerPixel)
{
    return NearestWhole(twips / twipsPerPixel);
}

inline double PixelsToTwips(double pixels, double twipsPerPixel = kTwipsPerPixel)
{
    return pixels * twipsPerPixel;
}

// A rectangle given in twips, in pixels.
inline QRect PixelRectFromTwips(double left, double top, double width, double height)
{
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}
