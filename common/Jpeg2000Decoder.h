#pragma once

// The JPEG 2000 decoder of the DICOM layer: a DCMTK codec over OpenJPEG for
// JPEG 2000 Image Compression (Lossless Only) and JPEG 2000 Image
// Compression, registered in DCMTK's codec list beside its own JPEG, JPEG-LS
// and RLE decoders. Every path that asks DCMTK for uncompressed pixels
// (chooseRepresentation, getUncompressedFrame, dcmimgle's rendering) decodes
// JPEG 2000 through it.

namespace dicom {

// Registers the decoder once; later calls do nothing. InitialiseDicomToolkit
// calls it.
void RegisterJpeg2000Decoder();

} // namespace dicom
