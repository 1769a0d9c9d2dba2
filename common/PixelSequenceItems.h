#pragma once

// The items of encapsulated Pixel Data, taken in one walk.
//
// The toolkit keeps a pixel sequence's items in a linked list, and asking it
// for item i walks the list from its head every time: taking n fragments one
// index after another costs n^2 / 2 steps, seconds for the tens of thousands
// of fragments some encoders cut a mammogram into. Its own iteration goes on
// from the item it gave last.

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <cstdint>
#include <vector>

namespace dicom {

// Every item in order: [0] the Basic Offset Table, then the fragments.
// Throws std::bad_alloc.
std::vector<DcmPixelItem *> PixelItemsInOrder(DcmPixelSequence *sequence);

// The entries of the Basic Offset Table `table` (little endian in every
// transfer syntax): where each frame's first fragment item begins, from the
// first fragment's item. Empty for an empty or unreadable table.
std::vector<std::uint64_t> BasicOffsetTable(DcmPixelItem *table);

} // namespace dicom
