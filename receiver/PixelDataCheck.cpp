#include "PixelDataCheck.h"

#include "Jpeg2000Codestream.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <optional>

namespace {

enum class Kind { Native, Jpeg, JpegLs, Jpeg2000, Rle, Other };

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

quint32 le32(const QByteArray &bytes, int at)
{
    const auto *u = reinterpret_cast<const unsigned char *>(bytes.constData() + at);
    return quint32(u[3]) << 24 | quint32(u[2]) << 16 | quint32(u[1]) << 8 | u[0];
}

// The marker of the frame (a start of frame) of the JPEG codestream that
// `head` begins, walking the marker segments after the start of image;
// nullopt when the head ends before it. 0 when the stream is not JPEG or
// reaches its scan or end without a frame.
std::optional<unsigned char> jpegFrameMarker(const QByteArray &head)
{
    const auto *b = reinterpret_cast<const unsigned char *>(head.constData());
    const qsizetype size = head.size();
    if (size < 2)
        return std::nullopt;
    if (b[0] != 0xFF || b[1] != 0xD8)
        return 0;
    qsizetype at = 2;
    for (;;) {
        if (at >= size)
            return std::nullopt;
        if (b[at] != 0xFF)
            return 0;
        while (at < size && b[at] == 0xFF)   // fill bytes
            ++at;
        if (at >= size)
            return std::nullopt;
        const unsigned char marker = b[at++];
        const bool frame = (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC)
                           || marker == 0xF7;
        if (frame)
            return marker;
        if (marker == 0xDA || marker == 0xD9 || marker == 0x00)
            return 0;   // a scan, the end, or no marker at all before any frame
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;   // markers without a length
        if (at + 2 > size)
            return std::nullopt;
        const int length = b[at] << 8 | b[at + 1];
        if (length < 2)
            return 0;
        at += length;
    }
}

QString rleHeaderFault(const DicomStructure &s)
{
    const QByteArray &head = s.firstFragmentHead;
    if (s.firstFragmentLength < 64 || head.size() < 64)
        return QStringLiteral("its first fragment of %1 bytes is shorter than an RLE header").arg(s.firstFragmentLength);
    const quint32 segments = le32(head, 0);
    if (segments < 1 || segments > 15)
        return QStringLiteral("its first fragment does not open with an RLE header (%1 segments)").arg(segments);
    quint32 previous = 0;
    for (quint32 i = 0; i < segments; ++i) {
        const quint32 offset = le32(head, int(4 + 4 * i));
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

QString PixelDataMismatch(const DicomStructure &s)
{
    if (s.pixelData == DicomPixelData::Absent)
        return QString();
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
    if (s.fragments == 0)
        return QStringLiteral("its pixel data hold no fragment after the offset table");

    const auto *head = reinterpret_cast<const std::uint8_t *>(s.firstFragmentHead.constData());
    switch (kind) {
    case Kind::Jpeg: {
        if (!s.firstFragmentHead.startsWith("\xFF\xD8"))
            return QStringLiteral("its first fragment does not open a JPEG codestream (FFD8)");
        const std::optional<unsigned char> frame = jpegFrameMarker(s.firstFragmentHead);
        if (frame && *frame == 0xF7)
            return QStringLiteral("its first fragment is a JPEG-LS codestream, not JPEG");
        return QString();
    }
    case Kind::JpegLs: {
        const std::optional<unsigned char> frame = jpegFrameMarker(s.firstFragmentHead);
        if (!frame || *frame == 0xF7)
            return QString();   // JPEG-LS, or its frame lies beyond what was read: left to the decoder
        if (*frame == 0)
            return QStringLiteral("its first fragment does not open a JPEG-LS codestream (FFD8, then FFF7)");
        return QStringLiteral("its first fragment is a JPEG codestream (frame marker FF%1), not JPEG-LS")
            .arg(QString::number(*frame, 16).toUpper());
    }
    case Kind::Jpeg2000:
        if (!dicom::OpensJpeg2000Codestream(head, std::size_t(s.firstFragmentHead.size())))
            return QStringLiteral("its first fragment does not open a JPEG 2000 codestream (FF4F) or a JP2 file");
        return QString();
    case Kind::Rle:
        return rleHeaderFault(s);
    case Kind::Native:
    case Kind::Other:
        break;
    }
    return QString();
}
