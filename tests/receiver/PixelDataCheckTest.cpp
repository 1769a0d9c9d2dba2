// Whether arriving pixel data can be what the negotiated transfer syntax says.
#include "PixelDataCheck.h"

#include <gtest/gtest.h>

namespace {

constexpr char kExplicit[] = "1.2.840.10008.1.2.1";
constexpr char kBigEndian[] = "1.2.840.10008.1.2.2";
constexpr char kDeflated[] = "1.2.840.10008.1.2.1.99";
constexpr char kJpegBaseline[] = "1.2.840.10008.1.2.4.50";
constexpr char kJpegLossless[] = "1.2.840.10008.1.2.4.70";
constexpr char kJpegLs[] = "1.2.840.10008.1.2.4.80";
constexpr char kJpegLsNear[] = "1.2.840.10008.1.2.4.81";
constexpr char kJpeg2000[] = "1.2.840.10008.1.2.4.90";
constexpr char kRle[] = "1.2.840.10008.1.2.5";

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

QByteArray le32(quint32 v)
{
    return bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
}

// An RLE header of `offsets` (their count is the number of segments unless given).
QByteArray rleHeader(const std::vector<quint32> &offsets, int segments = -1)
{
    QByteArray header = le32(quint32(segments < 0 ? int(offsets.size()) : segments));
    for (int i = 0; i < 15; ++i)
        header += le32(i < int(offsets.size()) ? offsets[size_t(i)] : 0);
    return header;
}

DicomStructure encapsulated(const char *syntax, const QByteArray &head, quint32 length = 0, int fragments = 1)
{
    DicomStructure s;
    s.transferSyntaxUid = QString::fromLatin1(syntax);
    s.pixelData = DicomPixelData::Encapsulated;
    s.fragments = fragments;
    s.firstFragmentLength = length ? length : quint32(head.size());
    s.firstFragmentHead = head;
    return s;
}

DicomStructure native(const char *syntax, DicomPixelData kind = DicomPixelData::Native)
{
    DicomStructure s;
    s.transferSyntaxUid = QString::fromLatin1(syntax);
    s.pixelData = kind;
    return s;
}

} // namespace

TEST(PixelDataCheck, EachSyntaxWantsItsOwnKindOfPixelData)
{
    const QByteArray jpeg = bytes({0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x4A, 0x46, 0xFF, 0xC3, 0x00, 0x0B});
    const QByteArray jpegLs = bytes({0xFF, 0xD8, 0xFF, 0xF7, 0x00, 0x0B});
    // SPIFF header first, as some JPEG-LS encoders write it.
    const QByteArray jpegLsAfterHeader = bytes({0xFF, 0xD8, 0xFF, 0xE8, 0x00, 0x06, 1, 2, 3, 4, 0xFF, 0xFF, 0xF7, 0x00});
    // A large application segment: the frame lies beyond the head that was read.
    const QByteArray jpegBigSegment = bytes({0xFF, 0xD8, 0xFF, 0xE2, 0xFF, 0x00}) + QByteArray(4090, '\0');
    const QByteArray j2k = bytes({0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x29});
    const QByteArray jp2 = bytes({0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A, 0, 0, 0, 0x14});
    const QByteArray rle2 = rleHeader({64, 500});
    const QByteArray junk = QByteArray(64, '\x11');

    struct Case
    {
        const char *what;
        DicomStructure structure;
        const char *fault;   // a part of the text; empty: none
    };
    const Case cases[] = {
        {"no pixel data under JPEG", native(kJpegLossless, DicomPixelData::Absent), ""},
        {"native pixels, explicit", native(kExplicit), ""},
        {"native pixels, big endian", native(kBigEndian), ""},
        {"native pixels, deflated", native(kDeflated), ""},
        {"fragments under a native syntax", encapsulated(kExplicit, jpeg), "are encapsulated"},
        {"native pixels under JPEG Lossless", native(kJpegLossless), "not encapsulated"},
        {"native pixels under RLE", native(kRle), "not encapsulated"},
        {"only an offset table", encapsulated(kJpeg2000, {}, 0, 0), "no fragment after the offset table"},
        {"JPEG", encapsulated(kJpegLossless, jpeg), ""},
        {"JPEG, its start only", encapsulated(kJpegBaseline, bytes({0xFF, 0xD8}), 5000), ""},
        {"JPEG-LS sent as JPEG", encapsulated(kJpegLossless, jpegLs), "a JPEG-LS codestream, not JPEG"},
        {"no codestream as JPEG", encapsulated(kJpegBaseline, junk), "does not open a JPEG codestream (FFD8)"},
        {"JPEG 2000 as JPEG", encapsulated(kJpegLossless, j2k), "does not open a JPEG codestream"},
        {"JPEG-LS", encapsulated(kJpegLs, jpegLs), ""},
        {"JPEG-LS after a header", encapsulated(kJpegLsNear, jpegLsAfterHeader), ""},
        {"JPEG-LS frame beyond the head", encapsulated(kJpegLs, jpegBigSegment, 90000), ""},
        {"JPEG sent as JPEG-LS", encapsulated(kJpegLs, jpeg), "a JPEG codestream (frame marker FFC3), not JPEG-LS"},
        {"no codestream as JPEG-LS", encapsulated(kJpegLs, junk), "does not open a JPEG-LS codestream"},
        {"JPEG 2000 codestream", encapsulated(kJpeg2000, j2k), ""},
        {"JP2 file", encapsulated(kJpeg2000, jp2), ""},
        {"JPEG as JPEG 2000", encapsulated(kJpeg2000, jpeg), "does not open a JPEG 2000 codestream"},
        {"RLE", encapsulated(kRle, rle2 + QByteArray(600, '\0')), ""},
        {"RLE of 15 segments", encapsulated(kRle, rleHeader({64, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200}), 300), ""},
        {"RLE of no segment", encapsulated(kRle, rleHeader({}), 300), "(0 segments)"},
        {"RLE of 16 segments", encapsulated(kRle, rleHeader({64}, 16), 300), "(16 segments)"},
        {"RLE not starting at 64", encapsulated(kRle, rleHeader({60}), 300), "segment 1 at byte 60"},
        {"RLE segments out of order", encapsulated(kRle, rleHeader({64, 200, 100}), 300), "segment 3 at byte 100"},
        {"RLE segment past the fragment", encapsulated(kRle, rleHeader({64, 500}), 400), "segment 2 at byte 500"},
        {"RLE fragment too short", encapsulated(kRle, rle2.left(40)), "shorter than an RLE header"},
        {"JPEG as RLE", encapsulated(kRle, jpeg + junk), "does not open with an RLE header"},
    };
    for (const Case &c : cases) {
        const QString fault = PixelDataMismatch(c.structure);
        if (*c.fault == '\0')
            EXPECT_TRUE(fault.isEmpty()) << c.what << ": " << qPrintable(fault);
        else
            EXPECT_TRUE(fault.contains(QLatin1String(c.fault))) << c.what << ": " << qPrintable(fault);
    }
}
