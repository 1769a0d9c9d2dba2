#pragma once

#include "DicomStructureScan.h"

#include <QString>

// Whether the Pixel Data of an arriving object can be what its transfer
// syntax says, judged from the structure scan without decoding: native
// syntaxes hold them as one value, encapsulated ones in fragments, and the
// first fragment after the offset table opens a codestream of the
// syntax's kind: JPEG a start of image (FFD8) and not a JPEG-LS frame,
// JPEG-LS a start of image whose frame is a JPEG-LS one (SOF55, FFF7), JPEG
// 2000 a codestream (FF4F) or a JP2 signature box, RLE a 64-byte header of
// 1 to 15 segments lying inside the fragment. Objects without Pixel Data
// pass. Empty when they can be; else what is wrong, for the log.
QString PixelDataMismatch(const DicomStructure &structure);
