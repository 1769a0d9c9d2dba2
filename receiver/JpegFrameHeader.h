#pragma once

#include "CodestreamHeader.h"

// The frame header (SOFn, or SOF55 for JPEG-LS) of the JPEG or JPEG-LS
// codestream in `bytes`, found without decoding: from the start of image
// (FFD8) the marker segments that may come before a frame (application data,
// comments, tables, restart interval, JPEG-LS parameters) are skipped by
// their lengths. Anything else where a marker must be, a segment that runs
// past the bytes, or a stream that ends first gives a fault; so does a
// stream that does not open with FFD8 (frameMarker stays 0).
dicom::CodestreamHeader ReadJpegFrameHeader(dicom::CodestreamBytes &bytes);
