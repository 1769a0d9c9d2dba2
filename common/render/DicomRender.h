#pragma once

// Pictures of DICOM images: rendering with the default display and writing
// JPEG files. The only part of the DICOM layer that needs Qt Gui, so that
// programs without pictures (the receiver) stay free of it.

#include "DicomData.h"

#include <QImage>
#include <QString>

namespace dicom {

// The region (left, top, width, height) of `image` scaled by `zoom`, rendered
// with the file's default window (its first window, else its VOI lookup
// table, else the pixel range), MONOCHROME1 shown as a radiologist expects,
// as an 8-bit grey image of width x height pixels. The region is given in
// scaled pixels: output pixel (x, y) shows image point
// ((left + x) / zoom, (top + y) / zoom); what lies outside the image is
// black. Colour images come out in grey. `frame` is 1-based. Throws AppError
// (for example for pixel data that cannot be decoded).
// Different images may be rendered on different threads at the same time;
// one image (or copies of it, which share the data) on one thread at a time.
QImage RenderRegion(const DicomImage &image, int left, int top, int width, int height, float zoom, int frame = 1);

// As RenderRegion, but a shrunk grey JPEG 2000 image is decoded only at the
// lowest resolution that still has the pixels the region needs, each sample
// standing for its cell of full-size pixels: a picture close to
// RenderRegion's (not equal to it) for a small part of the work. Images
// shown with their pixel range (no window, no lookup table) are decoded in
// full, since the range needs every pixel. For previews of images that are
// far larger than the picture.
QImage RenderRegionReduced(const DicomImage &image, int left, int top, int width, int height, float zoom,
                           int frame = 1);

// Writes a picture as a JPEG file of the given quality (1..100) through a
// temporary name and a rename. Throws AppError.
void ExportJpeg(const QImage &image, const QString &path, int quality);

} // namespace dicom
