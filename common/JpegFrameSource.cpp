/*
 * Decides, for one frame of encapsulated JPEG or JPEG-LS pixel data, whether the decoder can read
 * it where it lies or needs its fragments joined. JpegFrameToDecode returns the image itself early
 * for other syntaxes, absent pixel data, no fragment beyond the offset table, or one fragment per
 * frame. Otherwise it finds the frame's fragments from the Extended Offset Table, the Basic Offset
 * Table, the single-frame case or a walk of the codestreams. It then copies them into one
 * even-length fragment of a scratch data set that has the other attributes and Number of Frames 1.
 * The returned source owns that scratch set, so its `item` lives only as long as the source.
 */
#include "JpegFrameSource.h"

#include "JpegFrameFragments.h"
#include "PixelSequenceItems.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>

#include <cstring>
#include <new>
#include <vector>

namespace dicom {

namespace {

// The syntaxes whose frames go through the fragment search; anything else falls to default and is
// decoded from the image as it is.
bool isJpegOrJpegLs(E_TransferSyntax xfer)
{
    switch (xfer) {
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess3_5:
    case EXS_JPEGProcess6_8:
    case EXS_JPEGProcess7_9:
    case EXS_JPEGProcess10_12:
    case EXS_JPEGProcess11_13:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess15:
    case EXS_JPEGProcess16_18:
    case EXS_JPEGProcess17_19:
    case EXS_JPEGProcess20_22:
    case EXS_JPEGProcess21_23:
    case EXS_JPEGProcess24_26:
    case EXS_JPEGProcess25_27:
    case EXS_JPEGProcess28:
    case EXS_JPEGProcess29:
    case EXS_JPEGProcess14SV1:
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
        return true;
    default:
        return false;
    }
}

} // namespace

JpegFrameSource JpegFrameToDecode(DcmItem *item, E_TransferSyntax xfer, int frame, int frameCount)
{
    // These defaults point at the image itself, so every early return below means the frame is
    // decoded in place.
    JpegFrameSource source;
    source.item = item;
    source.frame = frame;
    if (!isJpegOrJpegLs(xfer))
        return source;
    DcmElement *element = nullptr;
    DcmPixelSequence *sequence = nullptr;
    if (item->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return source;
    auto *pixelData = dynamic_cast<DcmPixelData *>(element);
    if (!pixelData || pixelData->getEncapsulatedRepresentation(xfer, nullptr, sequence).bad() || !sequence
        || sequence->card() < 2)
        return source;
    // As many fragments as frames: since a frame never shares a fragment,
    // each is one frame, where the decoder looks for it.
    if (sequence->card() - 1 == static_cast<unsigned long>(frameCount))
        return source;

    // The items in one walk: [0] the offset table, then the fragments.
    const std::vector<DcmPixelItem *> items = PixelItemsInOrder(sequence);
    // When the walk does not give every item, fragment positions would not match the sequence, so
    // the decoder is left to read the image as it lies.
    if (items.size() != sequence->card())
        return source;
    std::vector<FragmentBytes> fragments;
    std::vector<std::uint64_t> lengths;
    fragments.reserve(items.size() - 1);
    lengths.reserve(items.size() - 1);
    for (size_t i = 1; i < items.size(); ++i) {
        DcmPixelItem *fragment = items[i];
        Uint8 *bytes = nullptr;
        const Uint32 length = fragment->getLength();
        // An empty fragment keeps a null pointer with size 0, which the cursor and the copy below
        // both pass over.
        if (length > 0 && (fragment->getUint8Array(bytes).bad() || !bytes))
            return source;
        fragments.push_back({bytes, length});
        lengths.push_back(length);
    }

    FrameFragmentSplit split;
    const Uint64 *extended = nullptr;
    unsigned long extendedCount = 0;
    // The Extended Offset Table wins over the Basic one; with neither, a single frame takes every
    // fragment and several frames are found by walking their codestreams.
    const std::vector<std::uint64_t> basicOffsets = BasicOffsetTable(items.front());
    if (item->findAndGetUint64Array(DCM_ExtendedOffsetTable, extended, &extendedCount).good() && extended
        && extendedCount > 0) {
        split = FramesFromOffsetTable(std::vector<std::uint64_t>(extended, extended + extendedCount), lengths,
                                      static_cast<size_t>(frameCount));
    } else if (!basicOffsets.empty()) {
        split = FramesFromOffsetTable(basicOffsets, lengths, static_cast<size_t>(frameCount));
    } else if (frameCount == 1) {
        split.frames.push_back({0, fragments.size()});
    } else {
        split = FindJpegFrameFragments(fragments, static_cast<size_t>(frameCount));
    }
    // A fault, or a frame index past those found, returns the image itself with the fault so the
    // decoder's own message is reported beside it.
    if (!split.fault.isEmpty() || static_cast<size_t>(frame) >= split.frames.size()) {
        source.fault = split.fault;
        return source;
    }
    const FrameFragmentRange range = split.frames[static_cast<size_t>(frame)];
    std::uint64_t codedLength = 0;
    for (size_t i = range.first; i < range.first + range.count; ++i)
        codedLength += fragments[i].size;
    // For example, 1001 coded bytes become 1002, and the extra byte is zeroed after the copy; the
    // upper bound keeps the length within the Uint32 it is cast to.
    const std::uint64_t joinedLength = codedLength + (codedLength & 1);   // items are of even length
    if (joinedLength == 0 || joinedLength > 0xFFFFFFF0u) {
        source.fault = QStringLiteral("frame %1 has %2 bytes of coded data").arg(frame + 1).arg(joinedLength);
        return source;
    }

    auto scratch = std::make_unique<DcmDataset>();
    for (unsigned long i = 0; i < item->card(); ++i) {
        DcmElement *attribute = item->getElement(i);
        if (!attribute)
            continue;
        const DcmTagKey key = attribute->getTag().getXTag();
        // These describe the original fragments and frame count, so they are left out and Number
        // of Frames is set again below.
        if (key == DCM_PixelData || key == DCM_ExtendedOffsetTable || key == DCM_ExtendedOffsetTableLengths
            || key == DCM_NumberOfFrames)
            continue;
        auto *copy = dynamic_cast<DcmElement *>(attribute->clone());
        // A copy that failed to insert is owned by nobody, so it is deleted here.
        if (!copy || scratch->insert(copy).bad()) {
            delete copy;
            source.fault = QStringLiteral("cannot copy the image's attributes");
            return source;
        }
    }
    // Set only when the image had the attribute, so an image without it stays without it.
    if (item->tagExists(DCM_NumberOfFrames))
        scratch->putAndInsertString(DCM_NumberOfFrames, "1");
    // The first item stays empty, an empty offset table, so the decoder reads the one joined
    // fragment as frame 0.
    auto *joinedSequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto joinedPixels = std::make_unique<DcmPixelData>(DCM_PixelData);
    auto *emptyTable = new DcmPixelItem(DCM_Item);
    joinedSequence->insert(emptyTable);
    auto *joinedFrame = new DcmPixelItem(DCM_Item);
    joinedSequence->insert(joinedFrame);
    Uint8 *into = nullptr;
    if (joinedFrame->createUint8Array(static_cast<Uint32>(joinedLength), into).bad() || !into) {
        delete joinedSequence;
        throw std::bad_alloc();
    }
    for (size_t i = range.first; i < range.first + range.count; ++i) {
        if (fragments[i].size)
            std::memcpy(into, fragments[i].data, fragments[i].size);
        into += fragments[i].size;
    }
    if (codedLength & 1)
        *into = 0;
    joinedPixels->putOriginalRepresentation(xfer, nullptr, joinedSequence);
    if (scratch->insert(joinedPixels.get()).bad()) {
        source.fault = QStringLiteral("cannot make the joined frame");
        return source;
    }
    // After a successful insert the scratch set owns the pixel data, so the unique_ptr lets go of
    // it to avoid a second delete.
    joinedPixels.release();
    source.item = scratch.get();
    source.frame = 0;
    source.scratch = std::move(scratch);
    return source;
}

} // namespace dicom
