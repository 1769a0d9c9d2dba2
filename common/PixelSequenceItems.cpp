/*
 * Lists a pixel sequence's items in one pass with nextInContainer, and decodes a Basic Offset
 * Table item into 32-bit little-endian offsets.
 */
#include "PixelSequenceItems.h"

namespace dicom {

std::vector<DcmPixelItem *> PixelItemsInOrder(DcmPixelSequence *sequence)
{
    std::vector<DcmPixelItem *> items;
    if (!sequence)
        return items;
    items.reserve(sequence->card());
    // Each step starts from the item given last, which the sequence still
    // holds as its current one.
    for (DcmObject *item = sequence->nextInContainer(nullptr); item; item = sequence->nextInContainer(item)) {
        auto *pixelItem = dynamic_cast<DcmPixelItem *>(item);
        // The walk stops at the first item that is not a DcmPixelItem, keeping those before it.
        if (!pixelItem)
            break;
        items.push_back(pixelItem);
    }
    return items;
}

std::vector<std::uint64_t> BasicOffsetTable(DcmPixelItem *table)
{
    std::vector<std::uint64_t> offsets;
    Uint8 *bytes = nullptr;
    if (!table || table->getLength() < 4 || table->getUint8Array(bytes).bad() || !bytes)
        return offsets;
    // Trailing bytes short of four are ignored: a 10-byte table gives two offsets.
    for (Uint32 at = 0; at + 4 <= table->getLength(); at += 4)
        offsets.push_back(std::uint64_t(bytes[at]) | std::uint64_t(bytes[at + 1]) << 8
                          | std::uint64_t(bytes[at + 2]) << 16 | std::uint64_t(bytes[at + 3]) << 24);
    return offsets;
}

} // namespace dicom
