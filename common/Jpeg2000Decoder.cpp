/*
 * Plugs a decode-only JPEG 2000 codec into DCMTK's codec list and decodes frames of JPEG 2000 data
 * sets directly. Both paths follow the same steps. frameLayout reads the Image Pixel Module into a
 * FrameLayout, frameCodestream locates a frame's fragments and joins them when there are several,
 * and the functions of Jpeg2000Codestream do the decoding. Inside the DCMTK callbacks, AppError
 * and allocation failures become OFCondition values carrying this module's number. The direct
 * entry points throw AppError instead. RegisterJpeg2000Decoder registers one static codec per
 * process.
 */
#include "Jpeg2000Decoder.h"

#include "AppError.h"
#include "Jpeg2000Codestream.h"
#include "JpegFrameFragments.h"
#include "PixelSequenceItems.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dccodec.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcerror.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcstack.h>
#include <dcmtk/dcmdata/dcvrpobw.h>

#include <QString>

#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <vector>

namespace dicom {

bool IsJpeg2000Syntax(E_TransferSyntax syntax)
{
    // Both the lossless-only and the general JPEG 2000 transfer syntax are handled.
    return syntax == EXS_JPEG2000LosslessOnly || syntax == EXS_JPEG2000;
}

namespace {

// Module number of our conditions (DCMTK leaves numbers above 1023 to its users).
constexpr unsigned short kModule = 1100;

OFCondition failure(const char *text)
{
    return OFCondition(kModule, 1, OF_error, text);
}

OFCondition failure(const std::string &text)
{
    return failure(text.c_str());
}

// Photometric interpretations of the codestream's own colour transform; the
// decoder undoes the transform, so the pixels come out as RGB.
bool isTransformedColour(const OFString &photometric)
{
    return photometric == "YBR_ICT" || photometric == "YBR_RCT";
}

OFString colourModelAfterDecoding(DcmItem *dataset)
{
    OFString photometric;
    if (dataset)
        dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    // A null data set or a missing tag gives an empty model. Only the two transformed models are
    // reported as RGB; every other model comes back as stored.
    return isTransformedColour(photometric) ? OFString("RGB") : photometric;
}

// The picture of each frame, from the Image Pixel Module of `dataset`.
OFCondition frameLayout(DcmItem *dataset, FrameLayout &layout)
{
    Uint16 rows = 0, columns = 0, samples = 1, allocated = 0, planar = 0;
    // Rows, Columns and Bits Allocated are required, and a missing one gives EC_TagNotFound.
    // Samples per Pixel defaults to 1 and Planar Configuration to 0 when they are absent.
    if (!dataset || dataset->findAndGetUint16(DCM_Rows, rows).bad() || dataset->findAndGetUint16(DCM_Columns, columns).bad()
        || dataset->findAndGetUint16(DCM_BitsAllocated, allocated).bad())
        return EC_TagNotFound;
    dataset->findAndGetUint16(DCM_SamplesPerPixel, samples);
    dataset->findAndGetUint16(DCM_PlanarConfiguration, planar);
    // Only one or three samples per pixel, with a non-zero size, are accepted.
    if (rows == 0 || columns == 0 || (samples != 1 && samples != 3))
        return failure("JPEG 2000: the image pixel module describes no picture that can be decoded");
    if (allocated != 8 && allocated != 16)
        return failure("JPEG 2000: only 8 or 16 bits allocated per sample can be decoded");
    layout.rows = rows;
    layout.columns = columns;
    layout.samples = samples;
    layout.bytesPerSample = allocated / 8;
    // Planar configuration counts only with several samples, since a grey picture is laid out the
    // same either way.
    layout.planar = samples > 1 && planar == 1;
    return EC_Normal;
}

Sint32 frameCount(DcmItem *dataset)
{
    Sint32 frames = 0;
    // A missing, unreadable or non-positive Number of Frames counts as one frame.
    if (dataset->findAndGetSint32(DCM_NumberOfFrames, frames).bad() || frames < 1)
        return 1;
    return frames;
}

bool opensCodestream(DcmPixelItem *fragment)
{
    Uint8 *bytes = nullptr;
    return fragment && fragment->getUint8Array(bytes).good() && bytes
           && OpensJpeg2000Codestream(bytes, fragment->getLength());
}

// The items of a pixel sequence, taken in one walk ([0] the offset table).
using PixelItems = std::vector<DcmPixelItem *>;

// The index of the first fragment of frame `frameNo` (0-based; item 0 is the
// offset table), when the caller does not know it: one fragment per frame,
// else from the offset table, else by counting the fragments that open a
// codestream.
OFCondition findStartFragment(const PixelItems &items, Uint32 frameNo, Sint32 frames, Uint32 &start)
{
    // Item 0 is the offset table, so there is one fragment fewer than there are items.
    // frameCodestream calls this only with at least two items.
    const size_t fragments = items.size() - 1;
    // Frame 0 always starts at item 1. With one fragment per frame, frame n is item n + 1; for
    // example, frame 3 of 5 frames in 5 fragments is item 4.
    if (frameNo == 0 || fragments == size_t(frames)) {
        start = frameNo + 1;
        return EC_Normal;
    }
    std::vector<std::uint64_t> lengths;
    lengths.reserve(fragments);
    for (size_t i = 1; i < items.size(); ++i)
        lengths.push_back(items[i]->getLength());
    // The offset table is used only when it splits cleanly and covers the frame. Its fragment
    // indices start at 0 for the first fragment after the table, hence the + 1.
    const FrameFragmentSplit split = FramesFromOffsetTable(BasicOffsetTable(items.front()), lengths, size_t(frames));
    if (split.fault.isEmpty() && frameNo < split.frames.size()) {
        start = static_cast<Uint32>(split.frames[frameNo].first + 1);
        return EC_Normal;
    }
    // As a last resort, frames are counted by the fragments that open a codestream.
    Uint32 seen = 0;
    for (size_t i = 1; i < items.size(); ++i) {
        if (opensCodestream(items[i])) {
            if (seen == frameNo) {
                start = static_cast<Uint32>(i);
                return EC_Normal;
            }
            ++seen;
        }
    }
    return failure("JPEG 2000: the pixel data has no such frame");
}

// The codestream of one frame: its fragments run from `startFragment` to the
// next one that opens a codestream (a single-frame image owns them all). One
// fragment, the usual case, is used where it lies; several are joined into
// `joined`. On success `end` names the first fragment of the next frame.
OFCondition frameCodestream(const PixelItems &items, Sint32 frames, Uint32 frameNo, Uint32 &startFragment,
                            Uint32 &end, std::vector<Uint8> &joined, const Uint8 *&data, size_t &size)
{
    if (static_cast<Sint32>(frameNo) >= frames)
        return failure("JPEG 2000: the pixel data has no such frame");
    const Uint32 count = static_cast<Uint32>(items.size());
    if (count < 2)
        return failure("JPEG 2000: the pixel data holds no fragment");
    // A single frame always starts at item 1 and owns every fragment. For several frames, a start
    // of 0 or one past the last item is looked up.
    if (frames == 1)
        startFragment = 1;
    else if (startFragment == 0 || startFragment >= count) {
        const OFCondition status = findStartFragment(items, frameNo, frames, startFragment);
        if (status.bad())
            return status;
    }

    end = startFragment + 1;
    // With several frames, a frame ends at the next fragment that opens a codestream. For example,
    // the items [table, A opens, B, C opens] give frame 0 as items 1 to 2, so A and B are joined.
    while (end < count && !(frames > 1 && opensCodestream(items[end])))
        ++end;
    data = nullptr;
    size = 0;
    for (Uint32 i = startFragment; i < end; ++i) {
        DcmPixelItem *fragment = items[i];
        Uint8 *bytes = nullptr;
        const Uint32 length = fragment->getLength();
        // Empty fragments add nothing and are skipped.
        if (length == 0)
            continue;
        if (fragment->getUint8Array(bytes).bad() || !bytes)
            return failure("JPEG 2000: a fragment of the pixel data cannot be read");
        // A single fragment is used where it lies, without a copy.
        if (end - startFragment == 1) {
            data = bytes;
            size = length;
        } else {
            joined.insert(joined.end(), bytes, bytes + length);
        }
    }
    // After joining, or when the only fragment was empty, data points at `joined`. If that is
    // empty, the decoder refuses it as holding no codestream.
    if (!data) {
        data = joined.data();
        size = joined.size();
    }
    return EC_Normal;
}

// Decodes one frame; on success `startFragment` names the first fragment of
// the next frame.
OFCondition decodeOneFrame(const PixelItems &items, DcmItem *dataset, Uint32 frameNo, Uint32 &startFragment,
                           void *buffer, Uint32 bufferSize)
{
    FrameLayout layout;
    OFCondition status = frameLayout(dataset, layout);
    if (status.bad())
        return status;
    // A buffer too small for the frame is refused before any fragment is read.
    if (layout.Bytes() > bufferSize)
        return EC_IllegalCall;
    std::vector<Uint8> joined;
    const Uint8 *data = nullptr;
    size_t size = 0;
    Uint32 end = 0;
    status = frameCodestream(items, frameCount(dataset), frameNo, startFragment, end, joined, data, size);
    if (status.bad())
        return status;
    // AppError and bad_alloc become conditions so that neither leaves the codec. Any other
    // exception passes through.
    try {
        DecodeJpeg2000Frame(data, size, layout, buffer);
    } catch (const AppError &error) {
        return failure(error.description().toStdString());
    } catch (const std::bad_alloc &) {
        return EC_MemoryExhausted;
    }
    // startFragment advances only on success, so a caller that decodes frames in order passes it
    // back and avoids the search.
    startFragment = end;
    return EC_Normal;
}

class Jpeg2000Parameter : public DcmCodecParameter
{
public:
    DcmCodecParameter *clone() const override { return new Jpeg2000Parameter(*this); }
    const char *className() const override { return "Jpeg2000Parameter"; }
};

class Jpeg2000Codec : public DcmCodec
{
public:
    OFCondition decode(const DcmRepresentationParameter *, DcmPixelSequence *sequence,
                       DcmPolymorphOBOW &uncompressed, const DcmCodecParameter *, const DcmStack &objStack,
                       OFBool &removeOldRep) const override
    {
        // The compressed representation stays unless the photometric interpretation is rewritten
        // below.
        removeOldRep = OFFalse;
        // The pixel data element is on top of the stack, its data set below it.
        DcmStack stack(objStack);
        // The first pop removes the pixel data element, and the second yields its data set or
        // item.
        stack.pop();
        DcmObject *object = stack.pop();
        if (!sequence || !object || (object->ident() != EVR_dataset && object->ident() != EVR_item))
            return EC_InvalidTag;
        auto *dataset = static_cast<DcmItem *>(object);
        FrameLayout layout;
        OFCondition status = frameLayout(dataset, layout);
        if (status.bad())
            return status;
        const Sint32 frames = frameCount(dataset);
        const unsigned long long frameBytes = layout.Bytes();
        // The total is taken in 64 bits and padded to an even length. For example, three 3 x 3
        // frames of one byte give 27, padded to 28; the pad byte is zeroed below.
        unsigned long long total = frameBytes * static_cast<unsigned long long>(frames);
        total += total & 1;   // an even length
        if (total > std::numeric_limits<Uint32>::max() - 1)
            return failure("JPEG 2000: the pixel data would be larger than 4 GB uncompressed");

        Uint8 *target = nullptr;
        // 8-bit samples get a byte array. 16-bit samples get total / 2 words, written through a
        // byte pointer.
        if (layout.bytesPerSample == 1) {
            status = uncompressed.createUint8Array(static_cast<Uint32>(total), target);
        } else {
            Uint16 *words = nullptr;
            status = uncompressed.createUint16Array(static_cast<Uint32>(total / 2), words);
            target = reinterpret_cast<Uint8 *>(words);
        }
        if (status.bad())
            return status;
        if (!target)
            return EC_MemoryExhausted;
        if (total != frameBytes * static_cast<unsigned long long>(frames))
            target[total - 1] = 0;
        const PixelItems items = PixelItemsInOrder(sequence);
        // Each call moves fragment to the first fragment of the next frame, so frames decoded in
        // order skip the search. The loop stops at the first failure.
        Uint32 fragment = 1;
        for (Sint32 frame = 0; frame < frames && status.good(); ++frame)
            status = decodeOneFrame(items, dataset, static_cast<Uint32>(frame), fragment,
                                    target + frameBytes * static_cast<unsigned long long>(frame),
                                    static_cast<Uint32>(frameBytes));
        if (status.bad())
            return status;

        OFString photometric;
        dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
        // After decoding, pixels of a transformed model are RGB. The data set is rewritten to
        // match, and the old representation is dropped.
        if (isTransformedColour(photometric)) {
            // The data set now describes the decoded pixels, which the
            // compressed form no longer matches.
            status = dataset->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
            removeOldRep = OFTrue;
        }
        return status;
    }

    OFCondition decodeFrame(const DcmRepresentationParameter *, DcmPixelSequence *sequence, const DcmCodecParameter *,
                            DcmItem *dataset, Uint32 frameNo, Uint32 &startFragment, void *buffer, Uint32 bufferSize,
                            OFString &colourModel) const override
    {
        // A null sequence, data set or buffer gives EC_IllegalCall.
        if (!sequence || !dataset || !buffer)
            return EC_IllegalCall;
        const OFCondition status =
            decodeOneFrame(PixelItemsInOrder(sequence), dataset, frameNo, startFragment, buffer, bufferSize);
        // The colour model is set only when the frame decoded.
        if (status.good())
            colourModel = colourModelAfterDecoding(dataset);
        return status;
    }

    // A decoder only.
    OFCondition encode(const Uint16 *, const Uint32, const DcmRepresentationParameter *, DcmPixelSequence *&,
                       const DcmCodecParameter *, DcmStack &, OFBool &) const override
    {
        return EC_IllegalCall;
    }

    OFCondition encode(const E_TransferSyntax, const DcmRepresentationParameter *, DcmPixelSequence *,
                       const DcmRepresentationParameter *, DcmPixelSequence *&, const DcmCodecParameter *, DcmStack &,
                       OFBool &) const override
    {
        return EC_IllegalCall;
    }

    OFBool canChangeCoding(const E_TransferSyntax oldRepType, const E_TransferSyntax newRepType) const override
    {
        // Only conversion from a JPEG 2000 syntax to a native, unencapsulated one is offered.
        return IsJpeg2000Syntax(oldRepType) && !DcmXfer(newRepType).isEncapsulated();
    }

    OFCondition determineDecompressedColorModel(const DcmRepresentationParameter *, DcmPixelSequence *,
                                                const DcmCodecParameter *, DcmItem *dataset,
                                                OFString &colourModel) const override
    {
        if (!dataset)
            return EC_IllegalParameter;
        colourModel = colourModelAfterDecoding(dataset);
        // An empty model, from a missing tag, gives EC_TagNotFound.
        return colourModel.empty() ? EC_TagNotFound : EC_Normal;
    }
};

} // namespace

namespace {

// The JPEG 2000 pixel sequence of `item` as read (loaded from the file on
// first use), or null when its pixel data is not JPEG 2000.
DcmPixelSequence *jpeg2000Sequence(DcmItem *item)
{
    auto *dataset = dynamic_cast<DcmDataset *>(item);
    // Only a DcmDataset whose original transfer syntax is JPEG 2000 qualifies; items and other
    // data sets give null.
    if (!dataset || !IsJpeg2000Syntax(dataset->getOriginalXfer()))
        return nullptr;
    DcmElement *element = nullptr;
    if (dataset->findAndGetElement(DCM_PixelData, element).bad() || !element)
        return nullptr;
    auto *pixelData = dynamic_cast<DcmPixelData *>(element);
    DcmPixelSequence *sequence = nullptr;
    if (!pixelData
        || pixelData->getEncapsulatedRepresentation(dataset->getOriginalXfer(), nullptr, sequence).bad() || !sequence)
        return nullptr;
    return sequence;
}

struct Codestream
{
    // `joined` holds bytes only when several fragments were joined, and data may point into it, so
    // the Codestream must outlive the decode.
    std::vector<Uint8> joined;   // several fragments, joined
    const Uint8 *data = nullptr;
    size_t size = 0;
};

void codestreamOf(DcmPixelSequence *sequence, DcmItem *item, int frame, Codestream &codestream)
{
    // A start fragment of 0 makes frameCodestream search for the frame's first fragment whenever
    // the data set has several frames.
    Uint32 startFragment = 0, end = 0;
    const OFCondition status = frameCodestream(PixelItemsInOrder(sequence), frameCount(item), static_cast<Uint32>(frame),
                                               startFragment, end, codestream.joined, codestream.data, codestream.size);
    // A condition from locating the fragments is thrown as an AppError carrying its text.
    if (status.bad())
        throw AppError(ErrorNumber::Dicom, QString::fromLatin1(status.text()));
}

} // namespace

std::optional<ReducedGreyFrame> DecodeJpeg2000Reduced(DcmItem *item, int frame, int needColumns, int needRows,
                                                      int threads)
{
    DcmPixelSequence *sequence = jpeg2000Sequence(item);
    FrameLayout layout;
    // No result when the pixel data is not JPEG 2000, the frame is negative, the pixel module is
    // unusable or the picture is not grey. Damaged data still throws.
    if (!sequence || frame < 0 || frameLayout(item, layout).bad() || layout.samples != 1)
        return std::nullopt;
    Codestream codestream;
    codestreamOf(sequence, item, frame, codestream);
    return DecodeJpeg2000Reduced(codestream.data, codestream.size, layout, needColumns, needRows, threads);
}

bool DecodeJpeg2000FrameOf(DcmItem *item, int frame, void *target, std::size_t bytes)
{
    DcmPixelSequence *sequence = jpeg2000Sequence(item);
    FrameLayout layout;
    // Data that is not JPEG 2000 gives false so the caller can decode it another way. Faults in
    // JPEG 2000 data throw.
    if (!sequence || frame < 0 || frameLayout(item, layout).bad())
        return false;
    // The size is checked before any fragment is read.
    if (layout.Bytes() > bytes)
        throw AppError(ErrorNumber::Dicom, QStringLiteral("JPEG 2000: the frame does not fit its buffer"));
    Codestream codestream;
    codestreamOf(sequence, item, frame, codestream);
    DecodeJpeg2000Frame(codestream.data, codestream.size, layout, target);
    return true;
}

void RegisterJpeg2000Decoder()
{
    static std::once_flag once;
    // call_once registers the codec only once, however often or from however many threads this is
    // called.
    std::call_once(once, [] {
        // Registered for the life of the program, as DCMTK's own decoders are.
        static const Jpeg2000Codec codec;
        static const Jpeg2000Parameter parameter;
        DcmCodecList::registerCodec(&codec, nullptr, &parameter);
    });
}

} // namespace dicom
