#pragma once

// How many bytes of uncompressed (native) Pixel Data an image needs, from
// its Image Pixel values: Rows x Columns x values per pixel x Bits Allocated
// x Number of Frames bits, in whole bytes, rounded up to an even length (as
// every value is). Values per pixel are the Samples per Pixel, except that
// YBR_FULL_422 and YBR_PARTIAL_422 keep two (a luminance each, one pair of
// colour differences for two pixels); Bits Allocated 1 packs eight pixels to
// a byte, frames following one another without padding. Longer Pixel Data
// hold the whole image all the same (a pad, or bytes a sender left).
//
// The receiver judges arriving objects by it and the renderer every native
// image it draws, so the two never disagree on what is whole.

#include <QString>

#include <optional>

class DcmItem;

struct ImagePixelValues
{
    // -1 where the data set does not have the value.
    int rows = -1;
    int columns = -1;
    int samplesPerPixel = -1;   // absent: one
    int bitsAllocated = -1;
    int numberOfFrames = -1;    // absent, or no whole number above 0: one
    QString photometric;        // Photometric Interpretation, without padding
};

// The top-level Image Pixel values of a data set.
ImagePixelValues ImagePixelValuesOf(DcmItem *item);

// The bytes the image needs; nullopt when it cannot be told (Rows, Columns
// or Bits Allocated absent or 0).
std::optional<quint64> NativePixelBytesNeeded(const ImagePixelValues &image);

// Empty when `bytes` of native Pixel Data hold the whole image (or its size
// cannot be told); else what disagrees, for a log line: "its pixel data hold
// 82366 bytes where the image needs 163840: 256 x 320 pixels (Columns x
// Rows) of 1 value of 16 bits allocated, 1 frame".
QString NativePixelDataShortfall(const ImagePixelValues &image, quint64 bytes);
