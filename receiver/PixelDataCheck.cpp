/*
 * Checks, without decoding, whether an object's Pixel Data fit its transfer syntax and image
 * attributes, and whether they hold the whole image. PixelDataMismatch sorts the syntax into a
 * kind, rejects native data held in fragments and compressed data held as one value, then opens
 * the first frame through FirstFrameBytes and passes it to the check for its kind, which reads
 * only the opening bytes and the frame or size header. headerMismatch compares that header with
 * the image attributes. PixelDataShortOfImage counts bytes, offset table entries and fragments
 * against Number of Frames.
 */
#include "PixelDataCheck.h"

#include "FirstFrameBytes.h"
#include "Jpeg2000Codestream.h"
#include "JpegFrameHeader.h"
#include "NativePixelLength.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <algorithm>

namespace {

// How a syntax must hold its pixel data and which codestream check applies; Other is not judged
// here.
enum class Kind { Native, Jpeg, JpegLs, Jpeg2000, Rle, Other };

// Deflated syntaxes count as native, as their pixel data are one value too; any syntax not listed
// falls to Other.
Kind kindOf(E_TransferSyntax syntax)
{
    switch (syntax) {
    case EXS_LittleEndianImplicit:
    case EXS_LittleEndianExplicit:
    case EXS_BigEndianExplicit:
    case EXS_DeflatedLittleEndianExplicit:
        return Kind::Native;
    case EXS_JPEGProcess1:
    case EXS_JPEGProcess2_4:
    case EXS_JPEGProcess14:
    case EXS_JPEGProcess14SV1:
        return Kind::Jpeg;
    case EXS_JPEGLSLossless:
    case EXS_JPEGLSLossy:
        return Kind::JpegLs;
    case EXS_JPEG2000LosslessOnly:
    case EXS_JPEG2000:
        return Kind::Jpeg2000;
    case EXS_RLELossless:
        return Kind::Rle;
    default:
        return Kind::Other;
    }
}

// RLE headers store their count and offsets little-endian: bytes 03 00 00 00 give 3.
quint32 le32(const unsigned char *u)
{
    return quint32(u[3]) << 24 | quint32(u[2]) << 16 | quint32(u[1]) << 8 | u[0];
}

// "1 frame", "2 frames".
QString counted(int n, const char *thing)
{
    return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(thing), n == 1 ? QString() : QStringLiteral("s"));
}

// Two upper-case hex digits after FF: 0xC3 gives FFC3.
QString frameMarkerText(std::uint8_t marker)
{
    return QStringLiteral("FF%1").arg(uint(marker), 2, 16, QLatin1Char('0')).toUpper();
}

// Where the frame header disagrees with the image's own attributes.
QString headerMismatch(const dicom::CodestreamHeader &header, const DicomStructure &s)
{
    // A value below zero means the attribute is absent and is not compared; rows are also skipped
    // when the header gives 0 lines.
    const bool columnsDiffer = s.columns >= 0 && header.columns != quint32(s.columns);
    const bool rowsDiffer = s.rows >= 0 && header.rows != 0 && header.rows != quint32(s.rows);
    if (columnsDiffer || rowsDiffer)
        return QStringLiteral("its codestream is %1 x %2, the image %3 x %4 (Columns x Rows)")
            .arg(header.columns)
            .arg(header.rows)
            .arg(s.columns)
            .arg(s.rows);
    if (s.samplesPerPixel >= 0 && header.components != quint32(s.samplesPerPixel))
        return QStringLiteral("its codestream has %1 components, the image %2 samples per pixel")
            .arg(header.components)
            .arg(s.samplesPerPixel);
    // Samples need only fit the allocated bits: 12-bit samples in 16 bits pass, in 8 they do not.
    if (s.bitsAllocated >= 0 && header.precision > quint32(s.bitsAllocated))
        return QStringLiteral("its codestream's %1-bit samples exceed %2 bits allocated")
            .arg(header.precision)
            .arg(s.bitsAllocated);
    return QString();
}

QString jpegFault(Kind kind, FirstFrameBytes &frame, const DicomStructure &s)
{
    unsigned char start[2] = {};
    // JPEG and JPEG-LS codestreams both open with FFD8.
    if (!frame.Read(0, start, sizeof start) || start[0] != 0xFF || start[1] != 0xD8)
        return kind == Kind::Jpeg ? QStringLiteral("its first fragment does not open a JPEG codestream (FFD8)")
                                  : QStringLiteral("its first fragment does not open a JPEG-LS codestream (FFD8, then FFF7)");
    const dicom::CodestreamHeader header = ReadJpegFrameHeader(frame);
    // 0xF7 is the JPEG-LS frame marker (SOF55). A marker of 0 skips the syntax tests below and
    // leaves the verdict to the header's fault or the attribute comparison.
    const bool jpegLsFrame = header.frameMarker == 0xF7;
    if (kind == Kind::Jpeg && jpegLsFrame)
        return QStringLiteral("its first fragment is a JPEG-LS codestream, not JPEG");
    if (kind == Kind::JpegLs && header.frameMarker != 0 && !jpegLsFrame)
        return QStringLiteral("its first fragment is a JPEG codestream (frame marker %1), not JPEG-LS")
            .arg(frameMarkerText(header.frameMarker));
    if (!header.fault.isEmpty())
        return QStringLiteral("its first frame of %1 bytes is no %2 codestream: %3")
            .arg(frame.Size())
            .arg(kind == Kind::Jpeg ? QStringLiteral("JPEG") : QStringLiteral("JPEG-LS"), header.fault);
    return headerMismatch(header, s);
}

QString jpeg2000Fault(FirstFrameBytes &frame, const DicomStructure &s)
{
    unsigned char start[12] = {};
    // At most twelve bytes, fewer when the frame is shorter, so a tiny frame is judged on the
    // bytes it has.
    const std::size_t opening = std::size_t(std::min<std::uint64_t>(sizeof start, frame.Size()));
    if (!frame.Read(0, start, opening) || !dicom::OpensJpeg2000Codestream(start, opening))
        return QStringLiteral("its first fragment does not open a JPEG 2000 codestream (FF4F) or a JP2 file");
    const dicom::CodestreamHeader header = dicom::ReadJpeg2000Header(frame);
    if (!header.fault.isEmpty())
        return QStringLiteral("its first frame of %1 bytes is no JPEG 2000 codestream: %2").arg(frame.Size()).arg(header.fault);
    return headerMismatch(header, s);
}

QString rleHeaderFault(FirstFrameBytes &frame, const DicomStructure &s)
{
    // RLE gives each frame exactly one fragment, so a frame split over
    // several (or a frame without one) is no RLE pixel data.
    const int frames = s.numberOfFrames < 0 ? 1 : s.numberOfFrames;
    // Number of Frames of 0 skips this count; absent counts as one. Example: 2 frames in 3
    // fragments fail.
    if (frames > 0 && s.fragments != frames)
        return QStringLiteral("its pixel data hold %1 for %2, where RLE puts each frame in one fragment")
            .arg(counted(s.fragments, "fragment"), counted(frames, "frame"));
    unsigned char head[64];
    // The header is 64 bytes: a segment count, then fifteen offsets.
    if (s.firstFragmentLength < sizeof head || !frame.Read(0, head, sizeof head))
        return QStringLiteral("its first fragment of %1 bytes is shorter than an RLE header").arg(s.firstFragmentLength);
    const quint32 segments = le32(head);
    // Fifteen is all the header has room for, which also keeps the offset loop inside head:
    // segment 15 reads bytes 60 to 63.
    if (segments < 1 || segments > 15)
        return QStringLiteral("its first fragment does not open with an RLE header (%1 segments)").arg(segments);
    if (s.bitsAllocated > 0 && s.samplesPerPixel >= 0) {
        // One segment per byte of each sample, most significant byte first.
        const int samples = s.samplesPerPixel;
        // Example: 3 samples of 8 bits want 3 segments; 1 sample of 12 or 16 bits wants 2.
        const qint64 expected = qint64(samples) * ((s.bitsAllocated + 7) / 8);
        if (segments != expected)
            return QStringLiteral("its RLE header has %1 segments, an image of %2 samples per pixel and %3 bits "
                                  "allocated %4")
                .arg(segments)
                .arg(samples)
                .arg(s.bitsAllocated)
                .arg(expected);
    }
    quint32 previous = 0;
    for (quint32 i = 0; i < segments; ++i) {
        const quint32 offset = le32(head + 4 + 4 * i);
        // The first segment starts right after the header, each later one past the one before, all
        // inside the fragment: 64, 400, 700 in 1000 bytes pass; 64 then 64 fails at segment 2.
        if ((i == 0 && offset != 64) || (i > 0 && offset <= previous) || offset >= s.firstFragmentLength)
            return QStringLiteral("its RLE header puts segment %1 at byte %2 of a fragment of %3 bytes")
                .arg(i + 1)
                .arg(offset)
                .arg(s.firstFragmentLength);
        previous = offset;
    }
    return QString();
}

} // namespace

QString PixelDataMismatch(const DicomStructure &s, const DicomFileRead &read)
{
    if (s.pixelData == DicomPixelData::Absent)
        return QString();
    // The UID as the toolkit's enum; a value kindOf does not list comes out as Other.
    const DcmXfer syntax(s.transferSyntaxUid.toLatin1().constData());
    const Kind kind = kindOf(syntax.getXfer());
    if (kind == Kind::Other)
        return QString();   // not one the receiver takes: judged elsewhere
    const bool encapsulated = s.pixelData == DicomPixelData::Encapsulated;
    if (kind == Kind::Native)
        return encapsulated ? QStringLiteral("its pixel data are encapsulated, as only a compressed syntax holds them")
                            : QString();
    if (!encapsulated)
        return QStringLiteral("its pixel data are not encapsulated, as a compressed syntax holds them");
    // Checked before FirstFrameBytes is built, so the codestream checks run only with a first
    // fragment.
    if (s.fragments == 0)
        return QStringLiteral("its pixel data hold no fragment after the offset table");

    FirstFrameBytes frame(s, read);
    switch (kind) {
    case Kind::Jpeg:
    case Kind::JpegLs:
        return jpegFault(kind, frame, s);
    case Kind::Jpeg2000:
        return jpeg2000Fault(frame, s);
    case Kind::Rle:
        return rleHeaderFault(frame, s);
    // Both returned above; listed so the switch covers every Kind.
    case Kind::Native:
    case Kind::Other:
        break;
    }
    return QString();
}

QString PixelDataShortOfImage(const DicomStructure &s)
{
    switch (s.pixelData) {
    case DicomPixelData::Absent:
        return QString();
    case DicomPixelData::Native: {
        ImagePixelValues image;
        image.rows = s.rows;
        image.columns = s.columns;
        image.samplesPerPixel = s.samplesPerPixel;
        image.bitsAllocated = s.bitsAllocated;
        image.numberOfFrames = s.numberOfFrames;
        image.photometric = s.photometric;
        return NativePixelDataShortfall(image, s.nativeBytes);
    }
    case DicomPixelData::Encapsulated:
        break;
    }
    // A frame never shares a fragment, and a filled offset table has an
    // entry for each frame.
    const int frames = s.numberOfFrames < 0 ? 1 : s.numberOfFrames;
    // Number of Frames of 0 describes no image, so nothing can fall short.
    if (frames <= 0)
        return QString();
    // An empty table is allowed; a filled one needs an entry per frame: 4 entries for 10 frames
    // fail.
    if (s.offsetTableEntries > 0 && s.offsetTableEntries < frames)
        return QStringLiteral("its Basic Offset Table has %1 %2 for %3 (Number of Frames)")
            .arg(s.offsetTableEntries)
            .arg(s.offsetTableEntries == 1 ? QStringLiteral("entry") : QStringLiteral("entries"),
                 counted(frames, "frame"));
    // Fewer fragments than frames means frames are missing; more are allowed, as a frame may span
    // several.
    if (s.fragments < frames)
        return QStringLiteral("its pixel data hold %1 for %2 (Number of Frames)")
            .arg(counted(s.fragments, "fragment"), counted(frames, "frame"));
    return QString();
}
