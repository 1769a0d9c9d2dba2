#pragma once

#include "PixelBuffer.h"

// The one picture scaler of the protocol screens: it scales a view icon into
// an icon box or a step cell. All three routines take the source and the
// destination picture, then the source x and y offset, width and height and
// the destination x and y offset, width and height, in pixels. The sizes are
// used for the scale factors only; the buffers and the loops use the two
// pictures' own sizes. Factors, positions and weights are rounded to single
// precision at fixed steps, so a picture comes out the same to the bit on
// every machine and at every build.
//
// Failures throw AppError and leave the destination unchanged:
//   11 "Division by zero": a source width or height of 0 or 1;
//    9 "Subscript out of range": an empty picture, or offsets that reach
//      outside the source.

namespace ResampleError {
constexpr int Overflow = 6;
constexpr int OutOfRange = 9;
constexpr int DivisionByZero = 11;
}

// Picks the routine: EnlargePicture when the destination is at least as large
// as the source in both directions (also when it is exactly as large),
// ShrinkPicture otherwise.
void StretchPicture(const PixelBuffer &source, PixelBuffer &destination,
                    float sourceX, float sourceY, float sourceWidth, float sourceHeight,
                    float destinationX, float destinationY,
                    float destinationWidth, float destinationHeight);

// The whole source onto the whole destination, as every caller asks.
void StretchPicture(const PixelBuffer &source, PixelBuffer &destination);

// Bilinear interpolation; a sample whose four neighbours are not all inside the
// source (possible only with offsets) becomes white.
void EnlargePicture(const PixelBuffer &source, PixelBuffer &destination,
                    float sourceX, float sourceY, float sourceWidth, float sourceHeight,
                    float destinationX, float destinationY,
                    float destinationWidth, float destinationHeight);

// Box averaging. Along an axis where the destination is larger than the source
// a pixel's box can hold no source column (or row): the pixel then lies wholly
// inside one source column, and that nearest column is taken.
void ShrinkPicture(const PixelBuffer &source, PixelBuffer &destination,
                   float sourceX, float sourceY, float sourceWidth, float sourceHeight,
                   float destinationX, float destinationY,
                   float destinationWidth, float destinationHeight);
