#pragma once

// Which pixel data fragments hold which frame of an encapsulated JPEG or
// JPEG-LS image, found without decoding.
//
// An encoder may split one frame over several fragments and leave the Basic
// Offset Table empty; a frame never shares a fragment with the next one. A
// frame's codestream is unambiguous in the coded data: from its start of
// image (FFD8) the marker segments are skipped by their lengths and the
// entropy-coded data of each scan up to the next marker, until its end of
// image (FFD9). The next frame begins in the next fragment that is not
// empty. A fragment that merely opens with the bytes FFD8 is no frame start
// by itself (it can be the middle of an application segment or a table).

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dicom {

// The value of one fragment (after the offset table), in memory.
struct FragmentBytes
{
    const std::uint8_t *data = nullptr;
    std::size_t size = 0;
};

// The fragments of one frame: `count` fragments from position `first`
// (0-based among the fragments after the offset table).
struct FrameFragmentRange
{
    std::size_t first = 0;
    std::size_t count = 0;
    bool operator==(const FrameFragmentRange &other) const = default;
};

// The frames found, or `fault` (then `frames` is empty): what is wrong, for a
// log line.
struct FrameFragmentSplit
{
    std::vector<FrameFragmentRange> frames;
    QString fault;
};

// Walks the codestreams of the fragments in order. The number of frames
// found must equal `expectedFrames` (Number of Frames).
FrameFragmentSplit FindJpegFrameFragments(const std::vector<FragmentBytes> &fragments, std::size_t expectedFrames);

// The frames an offset table gives: `frameOffsets` are the offsets of the
// frames' first fragment items from the first byte of the first fragment's
// item (each item is 8 bytes of tag and length and then its value of
// `fragmentLengths[i]` bytes), as the Basic and the Extended Offset Table
// hold them. Every offset must fall on an item, in ascending order, one per
// frame.
FrameFragmentSplit FramesFromOffsetTable(const std::vector<std::uint64_t> &frameOffsets,
                                         const std::vector<std::uint64_t> &fragmentLengths,
                                         std::size_t expectedFrames);

} // namespace dicom
