#pragma once

// Decoding of one JPEG 2000 codestream (as a DICOM fragment holds it) with
// OpenJPEG into the sample layout of uncompressed DICOM pixel data.

#include "CodestreamHeader.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dicom {

// How the decoded frame is laid out: `samples` values per pixel of
// `bytesPerSample` bytes each (1 or 2, in the machine's byte order, signed
// values in two's complement), pixel by pixel or, when `planar`, one plane
// of each sample after the other.
struct FrameLayout
{
    int columns = 0;
    int rows = 0;
    int samples = 1;
    int bytesPerSample = 2;
    bool planar = false;

    std::size_t Bytes() const
    {
        return static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows) * static_cast<std::size_t>(samples)
               * static_cast<std::size_t>(bytesPerSample);
    }
};

// Threads of one decode that the reader waits for: a full-size mammogram
// takes most of a second on one core, so a few cores share the code blocks.
// More gain little.
int ReaderDecodeThreads();

// Whether `size` bytes at `data` open a JPEG 2000 codestream (SOC, then SIZ)
// or, as some senders wrap it, a JP2 file (its signature box), as the
// fragment that begins a frame does.
bool OpensJpeg2000Codestream(const std::uint8_t *data, std::size_t size);

// The image and tile size segment (SIZ) of the codestream in `bytes`, read
// without decoding: right after the start of codestream, or in a JP2 file
// inside its codestream box (jp2c), found by walking the boxes (the
// signature box, the file type box second, the header box before the
// codestream box, as the decoder wants them). The picture is Xsiz - XOsiz by
// Ysiz - YOsiz; a component's precision is (Ssiz & 0x7F) + 1. A header that
// runs past the bytes or holds impossible values gives a fault.
CodestreamHeader ReadJpeg2000Header(CodestreamBytes &bytes);

// Decodes a raw codestream (or, as some senders wrap it, a JP2 file) of
// `size` bytes into `target`, which holds layout.Bytes(). The codestream must
// describe the same picture as the layout (size and number of components);
// lossy values come back clamped to the codestream's own range. Throws
// AppError naming the fault: damaged data, a picture that does not match.
void DecodeJpeg2000Frame(const std::uint8_t *data, std::size_t size, const FrameLayout &layout, void *target);

// A grey picture decoded at a lower resolution: sample (x, y) stands for the
// cell of CellSize() x CellSize() full-size pixels from (x, y) * CellSize()
// (the cells of the last column and row are cut off at the picture's edge).
struct ReducedGreyFrame
{
    int columns = 0;
    int rows = 0;
    int reduction = 0;   // resolution levels left out: a cell is 2^reduction pixels wide
    std::vector<std::int32_t> values;   // the codestream's values, row by row

    int CellSize() const { return 1 << reduction; }
};

// How many resolution levels can be left out of a picture of
// `columns` x `rows` whose codestream has `levels` of them, so that it still
// has at least `needColumns` x `needRows` whole cells: the smallest such
// level (0 when none can be left out).
int ReductionFor(int columns, int rows, int levels, int needColumns, int needRows);

// Decodes a grey codestream (one component, `layout.samples` == 1) at the
// smallest resolution that still has at least needColumns x needRows
// samples: the code blocks of the finer levels are not decoded at all. The
// values are the component's own (signed ones negative). One thread suits
// many files decoded side by side; a reader waiting for one picture may give
// it more. Throws AppError as DecodeJpeg2000Frame does.
ReducedGreyFrame DecodeJpeg2000Reduced(const std::uint8_t *data, std::size_t size, const FrameLayout &layout,
                                       int needColumns, int needRows, int threads = 1);

} // namespace dicom
