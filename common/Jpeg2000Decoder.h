#pragma once

// The JPEG 2000 decoder of the DICOM layer: a DCMTK codec over OpenJPEG for
// JPEG 2000 Image Compression (Lossless Only) and JPEG 2000 Image
// Compression, registered in DCMTK's codec list beside its own JPEG, JPEG-LS
// and RLE decoders. Every path that asks DCMTK for uncompressed pixels
// (chooseRepresentation, getUncompressedFrame, dcmimgle's rendering) decodes
// JPEG 2000 through it.

#include "Jpeg2000Codestream.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <cstddef>
#include <optional>

class DcmItem;

namespace dicom {

// Registers the decoder once; later calls do nothing. InitialiseDicomToolkit
// calls it.
void RegisterJpeg2000Decoder();

// Whether pixel data of `syntax` is JPEG 2000 this decoder reads (ISO
// 15444-1; the multi-component syntaxes of 15444-2 are not decoded).
bool IsJpeg2000Syntax(E_TransferSyntax syntax);

// Frame `frame` (0-based) of a grey data set whose JPEG 2000 pixel data is in
// memory, decoded at the smallest resolution that still has at least
// needColumns x needRows samples (see DecodeJpeg2000Reduced, also for
// `threads`); nullopt when the pixel data is not JPEG 2000 of one sample per
// pixel. Throws AppError for damaged data.
std::optional<ReducedGreyFrame> DecodeJpeg2000Reduced(DcmItem *dataset, int frame, int needColumns, int needRows,
                                                      int threads = 1);

// Decodes frame `frame` (0-based) of a data set whose pixel data is JPEG 2000
// straight into `target` of `bytes` bytes, laid out as DecodeJpeg2000Frame
// lays it out, without a decoded copy in the data set; false when the pixel
// data is not JPEG 2000 or the pixel module describes no picture. Throws
// AppError for damaged data or a buffer too small.
bool DecodeJpeg2000FrameOf(DcmItem *dataset, int frame, void *target, std::size_t bytes);

} // namespace dicom
