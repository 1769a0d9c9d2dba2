#pragma once

// The data set from which one frame of JPEG or JPEG-LS pixel data is decoded.
//
// DCMTK's JPEG and JPEG-LS decoders find a frame's first fragment only from
// the Basic Offset Table or when every frame is one fragment, and its JPEG
// decoder reads the sample precision from that first fragment alone. So a
// frame spread over several fragments behind an empty offset table, or one
// whose header is cut across fragments, cannot be decoded where it lies: its
// fragments are found (from the Extended or Basic Offset Table, else by
// walking the codestreams, see JpegFrameFragments.h) and joined into the
// single fragment of a scratch data set with the image's attributes, which
// the same decoder reads as its frame 0.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QString>

#include <memory>

namespace dicom {

struct JpegFrameSource
{
    DcmItem *item = nullptr;               // the data set to decode from
    int frame = 0;                         // 0-based frame of `item`
    std::unique_ptr<DcmDataset> scratch;   // owns `item` when the frame was joined
    QString fault;                         // why the frame's fragments were not found
};

// For frame `frame` (0-based) of `item` in transfer syntax `xfer`: the image
// itself where the decoder finds the frame as it lies (and for pixel data
// other than JPEG and JPEG-LS), else a scratch data set holding the joined
// frame. When the fragments cannot be told apart the image itself is given
// with `fault` set, so the decoder's own message is reported with it.
// Throws std::bad_alloc.
JpegFrameSource JpegFrameToDecode(DcmItem *item, E_TransferSyntax xfer, int frame, int frameCount);

} // namespace dicom
