#pragma once

#include "CodestreamHeader.h"

// The frame header (SOFn, or SOF55 for JPEG-LS) of the JPEG or JPEG-LS
// codestream in `bytes`, found without decoding: from the start of image
// (FFD8) the marker segments that may come before a frame (application data,
// comments, tables, restart interval, JPEG-LS parameters) are skipped by
// their lengths. Anything else where a marker must be, a segment that runs
// past the bytes, or a stream that ends first gives a fault; so does a
// stream that does not open with FFD8 (frameMarker stays 0). So does a frame
// whose sample precision its process does not carry: 8 bits for baseline
// (SOF0), 8 or 12 for the other DCT processes (SOF1, 2, 5, 6, 9, 10, 13, 14),
// 2 to 16 for the lossless ones (SOF3, 7, 11, 15) and JPEG-LS.
dicom::CodestreamHeader ReadJpegFrameHeader(dicom::CodestreamBytes &bytes);
