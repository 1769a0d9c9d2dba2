#pragma once

#include "DicomStructureScan.h"

#include <QString>

// Whether the Pixel Data of an arriving object can be what its transfer
// syntax says, judged from the structure scan and the header the first
// frame's codestream carries, without decoding: native syntaxes hold them as
// one value, encapsulated ones in fragments, and the first frame (its
// fragments joined, read from the file through `read`) is a codestream of
// the syntax's kind whose header fits the image:
// - JPEG and JPEG-LS: the marker segments from the start of image (FFD8) to
//   the frame header, a JPEG one (SOFn) or a JPEG-LS one (SOF55, FFF7);
// - JPEG 2000: the size segment (SIZ), in a JP2 file inside its codestream box;
// - RLE: one fragment per frame (Number of Frames, one when absent), the
//   first opening with a 64-byte header with one segment per byte of each
//   sample (Samples per Pixel x Bits Allocated / 8) lying inside it.
// The frame's columns, rows (a JPEG frame of 0 lines gives them later) and
// components must be Columns, Rows and Samples per Pixel, and its samples no
// wider than Bits Allocated, where the data set has them; a JPEG or JPEG-LS
// frame's precision one its process carries. Objects without
// Pixel Data pass. Empty when they can be; else what is wrong, for the log.
QString PixelDataMismatch(const DicomStructure &structure, const DicomFileRead &read);

// Whether the Pixel Data hold the whole image its attributes describe:
// native data at least the bytes it needs (NativePixelLength.h), encapsulated
// data at least one fragment for each of Number of Frames and, when the
// Basic Offset Table is filled, an entry for each. Empty when they do; else
// what disagrees, for the log.
QString PixelDataShortOfImage(const DicomStructure &structure);
