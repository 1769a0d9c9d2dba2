// Whether arriving pixel data can be what the negotiated transfer syntax says:
// the header each codestream carries is read across the fragments of the
// first frame and compared with the image's own attributes.
#include "PixelDataCheck.h"

#include <QList>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Each constant reaches the check only as the structure's transferSyntaxUid. The cases show the
// checks these syntaxes get: kExplicit, kBigEndian and kDeflated accept native pixels and refuse
// fragments, while the JPEG, JPEG-LS, JPEG 2000 and RLE ones refuse native pixels.
constexpr char kExplicit[] = "1.2.840.10008.1.2.1";
constexpr char kBigEndian[] = "1.2.840.10008.1.2.2";
constexpr char kDeflated[] = "1.2.840.10008.1.2.1.99";
constexpr char kJpegBaseline[] = "1.2.840.10008.1.2.4.50";
constexpr char kJpegExtended[] = "1.2.840.10008.1.2.4.51";
constexpr char kJpegLossless[] = "1.2.840.10008.1.2.4.70";
constexpr char kJpegLs[] = "1.2.840.10008.1.2.4.80";
constexpr char kJpegLsNear[] = "1.2.840.10008.1.2.4.81";
constexpr char kJpeg2000[] = "1.2.840.10008.1.2.4.90";
constexpr char kJpeg2000Lossy[] = "1.2.840.10008.1.2.4.91";
constexpr char kRle[] = "1.2.840.10008.1.2.5";

// Each int is narrowed to one char, so only its low byte counts. For example, bytes({0xFF, 0xD8})
// gives the two bytes of kSoi.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

// Writes the least significant byte first, as the RLE header offsets are stored. For example,
// le32(64) gives 40 00 00 00 in hex.
QByteArray le32(quint32 v)
{
    return bytes({int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF), int(v >> 24)});
}

// Writes the most significant byte first and keeps only the low 16 bits. For example, be16(300)
// gives 01 2C in hex.
QByteArray be16(int v)
{
    return bytes({v >> 8 & 0xFF, v & 0xFF});
}

// Built from two be16 halves, high half first, so be32(80) gives 00 00 00 50 in hex.
QByteArray be32(quint32 v)
{
    return be16(int(v >> 16)) + be16(int(v & 0xFFFF));
}

// A JPEG marker segment: FF, the marker, its length, `content`.
QByteArray segment(int marker, const QByteArray &content)
{
    // The length field counts its own two bytes and the content, not the FF and marker bytes. For
    // example, 65 bytes of content give length 67 and a 69-byte segment.
    return bytes({0xFF, marker}) + be16(int(content.size()) + 2) + content;
}

// A frame header (SOFn; 0xF7 for JPEG-LS) of `components` components.
QByteArray frameHeader(int marker, int precision, int lines, int columns, int components = 1)
{
    // The content is the precision byte, lines, columns and the component count, then three bytes
    // per component. One component gives 9 bytes of content, length 11 and a 13-byte segment. That
    // is why `.left(9)` cuts the JPEG-LS header before its component count, and why a length of 11
    // followed by junk (a count of 0x11) disagrees with itself.
    QByteArray content = bytes({precision}) + be16(lines) + be16(columns) + bytes({components});
    for (int c = 1; c <= components; ++c)
        content += bytes({c, 0x11, 0});
    return segment(marker, content);
}

// Every JPEG and JPEG-LS codestream built here opens with these two bytes.
const QByteArray kSoi = bytes({0xFF, 0xD8});
// A 14-byte application segment, 18 bytes in all, placed before the tables in the JPEG
// codestreams.
const QByteArray kJfif = segment(0xE0, QByteArray("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
// A 65-byte and a 30-byte segment, 103 bytes together, so that the JPEG frame header starts at
// byte 2 + 18 + 103 = 123.
const QByteArray kTables = segment(0xDB, QByteArray(65, '\1')) + segment(0xC4, QByteArray(30, '\0'));
// A scan segment, 300 bytes of entropy-coded filler, then the end marker FFD9. A frame header read
// from the front never has to reach past this.
const QByteArray kScan = segment(0xDA, bytes({1, 1, 0, 1, 0, 0})) + QByteArray(300, '\x5A') + bytes({0xFF, 0xD9});

// An image and tile size segment after the start of codestream; the picture
// is `columns` x `rows` from (xOffset, 0); `ssiz` per component.
QByteArray sizSegment(quint32 columns, quint32 rows, const std::vector<int> &ssiz, quint32 xOffset = 0)
{
    // The width field holds columns + xOffset and the offset field holds xOffset, so the picture
    // is as wide as their difference. For example, sizSegment(64, 80, {15}, 40) writes 104 and 40,
    // which is why the case with a 104-column image is told the codestream is 64 x 80. The tile
    // fields repeat the image size, so there is one tile.
    QByteArray content = be16(0) + be32(columns + xOffset) + be32(rows) + be32(xOffset) + be32(0)
                         + be32(columns + xOffset) + be32(rows) + be32(0) + be32(0) + be16(int(ssiz.size()));
    // One Ssiz byte per component, then two sub-sampling bytes of 1. The cases pair 15 with 16-bit
    // samples and 0x8F with signed 16-bit ones.
    for (const int s : ssiz)
        content += bytes({s, 1, 1});
    // For one component the content is 2 + 32 + 2 + 3 = 39 bytes, the length field 41, and the
    // whole 45 bytes. So `.left(44)` ends one byte inside the size segment.
    return bytes({0xFF, 0x4F, 0xFF, 0x51}) + be16(int(content.size()) + 2) + content;
}

QByteArray box(const char *type, const QByteArray &content)
{
    // The length counts the 8-byte header (length and type) plus the content. Exactly four bytes
    // of `type` are copied, so every type given must be four characters, as "xml " is.
    return be32(quint32(content.size()) + 8) + QByteArray(type, 4) + content;
}

// jp2 puts these 12 bytes first. In the case that follows them with junk, the next four bytes are
// read as a box length, and 0x11111111 gives the expected 286331153.
const QByteArray kJp2Signature = bytes({0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20, 0x0D, 0x0A, 0x87, 0x0A});

// A JP2 file around `codestream`: signature, file type, header, codestream box.
QByteArray jp2(const QByteArray &codestream, const QByteArray &beforeCodestream = {})
{
    // The signature (12 bytes), the file-type box (20) and the header box (30, around a 22-byte
    // ihdr whose 80 and 64 match Image's defaults) put the codestream box at byte 62, or later
    // when `beforeCodestream` holds boxes. The codestream itself then starts at byte 70.
    // jp2({}).chopped(8) removes just the empty 8-byte codestream box.
    return kJp2Signature + box("ftyp", QByteArray("jp2 \0\0\0\0jp2 ", 12))
           + box("jp2h", box("ihdr", be32(80) + be32(64) + be16(1) + bytes({15, 7, 0, 0})))
           + beforeCodestream + box("jp2c", codestream);
}

// An RLE header of `offsets` (their count is the number of segments unless given).
QByteArray rleHeader(const std::vector<quint32> &offsets, int segments = -1)
{
    // The count written is the number of offsets unless `segments` overrides it. This lets a
    // header claim 16 segments while holding only the 15 offset slots that fit.
    QByteArray header = le32(quint32(segments < 0 ? int(offsets.size()) : segments));
    // Fifteen offsets always follow, zero past those given, so every header is 64 bytes and a
    // first segment at 64 begins right after it.
    for (int i = 0; i < 15; ++i)
        header += le32(i < int(offsets.size()) ? offsets[size_t(i)] : 0);
    return header;
}

// Samples per Pixel, Rows, Columns, Bits Allocated, Number of Frames (-1:
// absent; 0 frames: a value that is no number).
struct Image
{
    // The defaults describe 64 columns by 80 rows of one 16-bit sample. They match the headers
    // built with frameHeader(…, 80, 64) and sizSegment(64, 80, …), so a case only states what it
    // changes.
    int samples = 1;
    int rows = 80;
    int columns = 64;
    int bitsAllocated = 16;
    int frames = -1;
};
// Samples, rows, columns and Bits Allocated are all absent (frames keeps its -1). The cases pair
// this with codestreams of 1000 x 1000 and 3 components, or RLE segment counts, and expect no size
// fault.
const Image kUnknown{-1, -1, -1, -1};

// A structure as the scan gives it, with the file it describes.
struct Object
{
    // Filled as the scan would fill it, with offsets that point into `file`.
    DicomStructure structure;
    // The whole file, which the reader in check serves by absolute offset.
    QByteArray file;
};

// Encapsulated pixel data of these fragments (after an offset table that
// puts the second frame at `secondFrame`, 0: no entries).
Object encapsulated(const char *syntax, const QList<QByteArray> &fragments, Image image = {}, quint32 secondFrame = 0)
{
    // The structure's fragment list, places and counts are derived from `fragments` here, so they
    // always agree with `file`.
    Object o;
    DicomStructure &s = o.structure;
    s.transferSyntaxUid = QString::fromLatin1(syntax);
    s.pixelData = DicomPixelData::Encapsulated;
    s.samplesPerPixel = image.samples;
    s.rows = image.rows;
    s.columns = image.columns;
    s.bitsAllocated = image.bitsAllocated;
    s.numberOfFrames = image.frames;
    s.secondFrameOffset = secondFrame;
    s.fragments = int(fragments.size());
    // The 200 leading bytes keep every fragment offset well above zero, so the first fragment
    // starts at byte 208.
    o.file = QByteArray(200, '\xEE');   // what lies before the pixel data
    for (const QByteArray &fragment : fragments) {
        // An 8-byte header before each fragment means fragment places skip 8 bytes between
        // fragments. With a 100-byte first fragment, the second starts at 208 + 100 + 8 = 316.
        o.file += QByteArray(8, '\xEE');   // the item header, never part of the codestream
        // Records each fragment's absolute offset and length, so an empty fragment still gets a
        // place of length 0.
        s.fragmentPlaces.push_back({o.file.size(), quint32(fragment.size())});
        o.file += fragment;
    }
    // Eight more bytes follow the last fragment, so it does not end the file.
    o.file += QByteArray(8, '\xEE');
    // Left at the structure's default when there are no fragments, as in the case with only an
    // offset table.
    if (!fragments.isEmpty())
        s.firstFragmentLength = quint32(fragments.first().size());
    return o;
}

// Sets only the syntax and the kind of pixel data; the rest keeps DicomStructure's defaults. The
// file stays empty, so any read would fail.
Object native(const char *syntax, DicomPixelData kind = DicomPixelData::Native)
{
    Object o;
    o.structure.transferSyntaxUid = QString::fromLatin1(syntax);
    o.structure.pixelData = kind;
    return o;
}

// `bytes` cut into pieces at `cuts`.
QList<QByteArray> split(const QByteArray &bytes, std::initializer_list<int> cuts)
{
    // Cuts must ascend and are offsets into the whole of `bytes`. n cuts give n + 1 pieces, so
    // split(x, {100}) gives x[0, 100) and x[100, end).
    QList<QByteArray> pieces;
    int from = 0;
    for (const int cut : cuts) {
        // Each piece runs from the previous cut to this one, so two equal cuts in a row give an
        // empty fragment.
        pieces << bytes.mid(from, cut - from);
        from = cut;
    }
    return pieces << bytes.mid(from);
}

struct Case
{
    // Printed with each failure, since cases share one test.
    const char *what;
    // Holds the structure and file by value, so each case owns its bytes.
    Object object;
    const char *fault;   // a part of the text; empty: none
};

// Runs each case through PixelDataMismatch with a reader over the case's file. It expects either
// no fault or a fault text containing the given part.
void check(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        int reads = 0;
        const QByteArray &file = c.object.file;
        // The reader copies `n` bytes at absolute `offset`, or returns false without touching
        // `into` when the range falls outside the file. For example, reading 8 bytes at 1000 of a
        // 900-byte file fails.
        const QString fault = PixelDataMismatch(c.object.structure, [&](qint64 offset, void *into, qint64 n) {
            ++reads;
            if (offset < 0 || n < 0 || offset + n > file.size())
                return false;
            std::memcpy(into, file.constData() + offset, size_t(n));
            return true;
        });
        // An empty `fault` string means the case must pass; otherwise only a part of the message
        // is matched, not the whole text.
        if (*c.fault == '\0')
            EXPECT_TRUE(fault.isEmpty()) << c.what << ": " << qPrintable(fault);
        else
            EXPECT_TRUE(fault.contains(QLatin1String(c.fault))) << c.what << ": " << qPrintable(fault);
        // Forty reads per case are enough for headers even behind a 6000-byte segment or a
        // 9000-byte box. This bound means those bytes are skipped, not read through.
        EXPECT_LE(reads, 40) << c.what << ": a header is read, not the frame";
    }
}

} // namespace

TEST(PixelDataCheck, EachSyntaxWantsItsOwnKindOfPixelData)
{
    // A lossless JPEG (frame marker FFC3) of 16 bits and 80 x 64, matching the default Image.
    const QByteArray jpeg = kSoi + kJfif + kTables + frameHeader(0xC3, 16, 80, 64) + kScan;
    // JPEG-LS opens straight with its F7 frame header after the start; no application segment or
    // tables come before it.
    const QByteArray jpegLs = kSoi + frameHeader(0xF7, 16, 80, 64) + kScan;
    // SPIFF header first, as some JPEG-LS encoders write it.
    const QByteArray jpegLsAfterHeader = kSoi + segment(0xE8, QByteArray(28, '\3')) + segment(0xF8, bytes({1, 0, 0}))
                                         + frameHeader(0xF7, 12, 80, 64) + kScan;
    // A bare codestream: the 45-byte size segment and 200 filler bytes, with no JP2 boxes around
    // it.
    const QByteArray j2k = sizSegment(64, 80, {15}) + QByteArray(200, '\x33');
    // Two segments at 64 and 500. The case pads it with 600 bytes to 664, so the second segment
    // lies inside the fragment, whereas 400 bytes in "past the fragment" do not reach 500.
    const QByteArray rle2 = rleHeader({64, 500});
    // 64 bytes that open no codestream of any syntax.
    const QByteArray junk = QByteArray(64, '\x11');

    // The RLE cases cover the header's own rules: 1 to 15 segments, the first at 64 (60 lies
    // inside the header), offsets rising (64, 200, 100 fails at the third) and each inside the
    // fragment. A fragment shorter than the 64-byte header is refused first.
    check({
        {"no pixel data under JPEG", native(kJpegLossless, DicomPixelData::Absent), ""},
        {"native pixels, explicit", native(kExplicit), ""},
        {"native pixels, big endian", native(kBigEndian), ""},
        {"native pixels, deflated", native(kDeflated), ""},
        {"fragments under a native syntax", encapsulated(kExplicit, {jpeg}), "are encapsulated"},
        {"native pixels under JPEG Lossless", native(kJpegLossless), "not encapsulated"},
        {"native pixels under RLE", native(kRle), "not encapsulated"},
        {"only an offset table", encapsulated(kJpeg2000, {}), "no fragment after the offset table"},
        {"JPEG", encapsulated(kJpegLossless, {jpeg}), ""},
        {"JPEG-LS sent as JPEG", encapsulated(kJpegLossless, {jpegLs}), "a JPEG-LS codestream, not JPEG"},
        {"no codestream as JPEG", encapsulated(kJpegBaseline, {junk}), "does not open a JPEG codestream (FFD8)"},
        {"JPEG 2000 as JPEG", encapsulated(kJpegLossless, {j2k}), "does not open a JPEG codestream"},
        {"JPEG-LS", encapsulated(kJpegLs, {jpegLs}), ""},
        {"JPEG-LS after a header", encapsulated(kJpegLsNear, {jpegLsAfterHeader}), ""},
        {"JPEG sent as JPEG-LS", encapsulated(kJpegLs, {jpeg}), "a JPEG codestream (frame marker FFC3), not JPEG-LS"},
        {"no codestream as JPEG-LS", encapsulated(kJpegLs, {junk}), "does not open a JPEG-LS codestream"},
        {"JPEG 2000 codestream", encapsulated(kJpeg2000, {j2k}), ""},
        {"JP2 file", encapsulated(kJpeg2000, {jp2(j2k)}), ""},
        {"JPEG as JPEG 2000", encapsulated(kJpeg2000, {jpeg}), "does not open a JPEG 2000 codestream"},
        {"RLE", encapsulated(kRle, {rle2 + QByteArray(600, '\0')}), ""},
        {"RLE of 15 segments", encapsulated(kRle, {rleHeader({64, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200}) + QByteArray(236, '\0')}, kUnknown), ""},
        {"RLE of no segment", encapsulated(kRle, {rleHeader({}) + QByteArray(236, '\0')}), "(0 segments)"},
        {"RLE of 16 segments", encapsulated(kRle, {rleHeader({64}, 16) + QByteArray(236, '\0')}), "(16 segments)"},
        {"RLE not starting at 64", encapsulated(kRle, {rleHeader({60, 100}) + QByteArray(236, '\0')}), "segment 1 at byte 60"},
        {"RLE segments out of order", encapsulated(kRle, {rleHeader({64, 200, 100}) + QByteArray(236, '\0')}, kUnknown), "segment 3 at byte 100"},
        {"RLE segment past the fragment", encapsulated(kRle, {rleHeader({64, 500}) + QByteArray(336, '\0')}), "segment 2 at byte 500"},
        {"RLE fragment too short", encapsulated(kRle, {rle2.left(40)}), "shorter than an RLE header"},
        {"JPEG as RLE", encapsulated(kRle, {jpeg + junk}), "does not open with an RLE header"},
    });
}

// Each opens as its syntax wants and goes on with what no decoder reads.
TEST(PixelDataCheck, AnOpeningFollowedByGarbageIsRefused)
{
    // Six thousand bytes of 0x11 give each fragment enough length that a fault is found by
    // reading, not by running out of bytes.
    const QByteArray junk = QByteArray(6000, '\x11');
    // A segment whose length runs past the 5120 bytes there are.
    const QByteArray overlong = kSoi + bytes({0xFF, 0xE0, 0xFF, 0xF0}) + QByteArray(5116, '\0');
    // An application segment of 5000 bytes, then no marker where the next must be.
    const QByteArray farGarbage = kSoi + segment(0xE0, QByteArray(4998, '\0')) + junk;
    // The application segment in farGarbage has length 4998 + 2 = 5000, so it spans byte 2 to
    // 5004, and the garbage is found there. The overlong segment claims length FFF0, 65520. A lone
    // start of image ends at byte 2.
    check({
        {"start of image, then garbage, as JPEG", encapsulated(kJpegBaseline, {kSoi + junk}), "at byte 2 where a marker belongs"},
        {"start of image, then garbage, as JPEG-LS", encapsulated(kJpegLs, {kSoi + junk}), "at byte 2 where a marker belongs"},
        {"start of image, application data, then garbage", encapsulated(kJpegLs, {farGarbage}), "at byte 5004 where a marker belongs"},
        {"a segment longer than the frame", encapsulated(kJpegLossless, {overlong}), "FFE0 at byte 2 is 65520 bytes long"},
        {"a scan before any frame", encapsulated(kJpegLossless, {kSoi + kTables + kScan}), "the marker FFDA"},
        {"the end before any frame", encapsulated(kJpegLs, {kSoi + kJfif + bytes({0xFF, 0xD9})}), "the marker FFD9"},
        {"the start only", encapsulated(kJpegBaseline, {kSoi}), "ends at byte 2 before its frame header"},
        {"a JPEG-LS frame header cut short", encapsulated(kJpegLs, {kSoi + frameHeader(0xF7, 16, 80, 64).left(9)}), "runs past"},
        {"a frame header of the wrong length", encapsulated(kJpegLossless, {kSoi + bytes({0xFF, 0xC3, 0x00, 0x0B}) + junk}), "is damaged"},
        {"a JP2 signature, then garbage", encapsulated(kJpeg2000, {kJp2Signature + junk}), "is 286331153 bytes long"},
        {"a JP2 file without its codestream box", encapsulated(kJpeg2000, {jp2({}).chopped(8)}), "before its codestream box"},
        {"a JP2 codestream box of garbage", encapsulated(kJpeg2000, {jp2(junk)}), "does not open with its start (FF4F)"},
        {"FF4F FF51, then garbage", encapsulated(kJpeg2000Lossy, {bytes({0xFF, 0x4F, 0xFF, 0x51}) + junk}), "size segment"},
        {"a size segment cut short", encapsulated(kJpeg2000, {sizSegment(64, 80, {15}).left(44)}), "ends inside its size segment"},
        {"an RLE header, then garbage", encapsulated(kRle, {rleHeader({64}) + junk}), "has 1 segments, an image of 1 samples per pixel and 16 bits allocated 2"},
    });
}

// Every size fault reports the header as columns x rows: a frame header of 81 lines gives "64 x
// 81".
TEST(PixelDataCheck, TheFrameHeaderMustDescribeTheImage)
{
    // Builds a JPEG with the given frame marker, precision, lines, columns and components; the
    // other segments are fixed.
    const auto jpeg = [](int marker, int precision, int lines, int columns, int components = 1) {
        return kSoi + kJfif + kTables + frameHeader(marker, precision, lines, columns, components) + kScan;
    };
    // A 6004-byte application segment and an 11-byte comment put the frame header at byte 2 + 6004
    // + 11 = 6017. The cases show that this is found and compared as a header at the front would
    // be.
    const QByteArray far = kSoi + segment(0xE1, QByteArray(6000, '\7')) + segment(0xFE, "comment")
                           + frameHeader(0xF7, 16, 80, 64) + kScan;
    // Three 8-bit samples of 64 x 80, so three components in a codestream and three RLE segments
    // match it.
    const Image rgb{3, 80, 64, 8};
    // A frame header with 0 lines passes, since its lines come later (DNL), and a precision above
    // Bits Allocated fails. With kUnknown nothing is compared, so even 1000 x 1000 of three
    // components passes.
    check({
        {"JPEG of other rows", encapsulated(kJpegLossless, {jpeg(0xC3, 16, 81, 64)}), "is 64 x 81, the image 64 x 80"},
        {"JPEG of other columns", encapsulated(kJpegBaseline, {jpeg(0xC0, 8, 80, 63)}, {1, 80, 64, 8}), "is 63 x 80"},
        {"JPEG whose lines come later (DNL)", encapsulated(kJpegBaseline, {jpeg(0xC1, 12, 0, 64)}), ""},
        {"JPEG of three components", encapsulated(kJpegBaseline, {jpeg(0xC0, 8, 80, 64, 3)}, rgb), ""},
        {"JPEG of three components, the image grey", encapsulated(kJpegBaseline, {jpeg(0xC0, 8, 80, 64, 3)}, {1, 80, 64, 8}), "has 3 components, the image 1 samples per pixel"},
        {"JPEG-LS wider than allocated", encapsulated(kJpegLs, {kSoi + frameHeader(0xF7, 12, 80, 64) + kScan}, {1, 80, 64, 8}), "12-bit samples exceed 8 bits allocated"},
        {"JPEG-LS frame past the first 4096 bytes", encapsulated(kJpegLs, {far}), ""},
        {"JPEG-LS frame past the first 4096 bytes, of other rows", encapsulated(kJpegLs, {far}, {1, 90, 64, 16}), "is 64 x 80, the image 64 x 90"},
        {"nothing to compare with", encapsulated(kJpegLossless, {jpeg(0xC3, 16, 1000, 1000, 3)}, kUnknown), ""},
        {"JPEG 2000 with an image offset", encapsulated(kJpeg2000, {sizSegment(64, 80, {15}, 40)}), ""},
        {"JPEG 2000 of other columns", encapsulated(kJpeg2000, {sizSegment(64, 80, {15}, 40)}, {1, 80, 104, 16}), "is 64 x 80, the image 104 x 80"},
        {"JPEG 2000 signed 16-bit samples", encapsulated(kJpeg2000, {jp2(sizSegment(64, 80, {0x8F}))}), ""},
        {"JPEG 2000 signed 16-bit samples in 8 bits", encapsulated(kJpeg2000, {jp2(sizSegment(64, 80, {0x8F}))}, {1, 80, 64, 8}), "16-bit samples exceed 8 bits allocated"},
        {"JPEG 2000 of three components, the image grey", encapsulated(kJpeg2000, {sizSegment(64, 80, {7, 7, 7})}), "has 3 components, the image 1 samples"},
        {"JP2 with other boxes first", encapsulated(kJpeg2000, {jp2(sizSegment(64, 80, {15}), box("xml ", QByteArray(9000, 'x')))}), ""},
        {"RLE of a colour image", encapsulated(kRle, {rleHeader({64, 100, 200}) + QByteArray(300, '\0')}, rgb), ""},
        {"RLE of a colour image, one segment short", encapsulated(kRle, {rleHeader({64, 100}) + QByteArray(300, '\0')}, rgb), "has 2 segments"},
    });
}

// A header may lie across fragments; the frame's bytes end where the offset
// table puts the second frame.
TEST(PixelDataCheck, TheHeaderIsReadAcrossTheFragmentsOfTheFirstFrame)
{
    // The frame header of this JPEG starts at byte 123 and runs 13 bytes, to 136.
    const QByteArray jpeg = kSoi + kJfif + kTables + frameHeader(0xC3, 16, 80, 64) + kScan;
    // 2 + 18 + 103 = 123. The cuts below fall relative to it, such as 126 and 132 inside the
    // header.
    const int frameAt = int(kSoi.size() + kJfif.size() + kTables.size());
    // The codestream starts at byte 70 of the file, so the cuts at 90 and 100 fall inside its
    // 45-byte size segment, and 10 and 30 inside the first two boxes.
    const QByteArray j2k = jp2(sizSegment(64, 80, {15}) + QByteArray(100, '\x33'));
    // An application segment of 4096 bytes that the second fragment ends.
    const QByteArray opening = kSoi + bytes({0xFF, 0xE0, 0x10, 0x00}) + QByteArray(100, '\0');
    // The segment declared in `opening` covers bytes 2 to 4100: its length of 4096 counts 2 length
    // bytes and 4094 of content, 100 of them in `opening`. So the 3994 zeros end it, and the frame
    // header starts at 4100 across the two fragments.
    const QByteArray rest = QByteArray(4094 - 100, '\0') + frameHeader(0xF7, 16, 80, 64) + kScan;
    // A second-frame offset of 8 plus the first fragment's length puts the second frame at the
    // second fragment. The frame is then only that fragment: the JPEG-LS segment is cut off at 106
    // bytes, and the JP2 codestream box of 153 bytes runs past 100. Two RLE fragments for one
    // frame are refused for their count.
    check({
        {"JPEG cut in a segment and in the frame header", encapsulated(kJpegLossless, split(jpeg, {5, frameAt + 3, frameAt + 9})), ""},
        {"JPEG cut after every byte of its frame header", encapsulated(kJpegLossless, split(jpeg, {frameAt, frameAt + 1, frameAt + 2, frameAt + 3, frameAt + 4, frameAt + 5, frameAt + 6, frameAt + 7})), ""},
        {"JPEG with empty fragments", encapsulated(kJpegLossless, {QByteArray(), jpeg.left(3), QByteArray(), jpeg.mid(3)}), ""},
        {"JPEG-LS frame in the next fragment", encapsulated(kJpegLs, {opening, rest}), ""},
        {"JPEG-LS frame in the next fragment, of other columns", encapsulated(kJpegLs, {opening, rest}, {1, 80, 65, 16}), "is 64 x 80, the image 65 x 80"},
        {"JPEG-LS frame in the second frame's fragment", encapsulated(kJpegLs, {opening, rest}, {}, quint32(8 + opening.size())), "FFE0 at byte 2 is 4096 bytes long, in 106 bytes"},
        {"JP2 cut inside its boxes and its size segment", encapsulated(kJpeg2000, split(j2k, {10, 30, 90, 100})), ""},
        {"JP2 whose codestream box runs into the second frame", encapsulated(kJpeg2000, split(j2k, {100}), {}, 108), "is no JPEG 2000 codestream"},
        {"RLE header cut", encapsulated(kRle, split(rleHeader({64, 300}) + QByteArray(400, '\0'), {30})), "hold 2 fragments for 1 frame, where RLE puts each frame in one fragment"},
    });
}

// A decoder takes only the sample precisions a JPEG process carries: 8 bits
// baseline, 8 or 12 for the other DCT processes, 2 to 16 for the lossless
// ones and JPEG-LS. Bits Allocated is 16, so only the process decides.
TEST(PixelDataCheck, AJpegFrameCarriesOnlyThePrecisionsOfItsProcess)
{
    // Frame markers with the syntax each belongs to, and the precisions among 1, 2, 7, 8, 12 and
    // 16 that the process carries. Precision 1 is in no list.
    const struct
    {
        int marker;
        const char *syntax;
        std::vector<int> carried;   // of the precisions tried below
    } processes[] = {
        {0xC0, kJpegBaseline, {8}},          {0xC1, kJpegExtended, {8, 12}},      {0xC2, kJpegExtended, {8, 12}},
        {0xC3, kJpegLossless, {2, 7, 8, 12, 16}}, {0xC5, kJpegExtended, {8, 12}},    {0xC6, kJpegExtended, {8, 12}},
        {0xC7, kJpegLossless, {2, 7, 8, 12, 16}}, {0xC9, kJpegExtended, {8, 12}},    {0xCA, kJpegExtended, {8, 12}},
        {0xCB, kJpegLossless, {2, 7, 8, 12, 16}}, {0xCD, kJpegExtended, {8, 12}},    {0xCE, kJpegExtended, {8, 12}},
        {0xCF, kJpegLossless, {2, 7, 8, 12, 16}}, {0xF7, kJpegLs, {2, 7, 8, 12, 16}},
    };
    // Owns the case names, because Case holds only a pointer to its text.
    std::vector<QByteArray> names;
    std::vector<Case> cases;
    // Fourteen processes by six precisions give 84 cases.
    for (const auto &p : processes)
        for (const int precision : {1, 2, 7, 8, 12, 16}) {
            // A precision missing from the process's list must draw the fault.
            const bool carried = std::find(p.carried.begin(), p.carried.end(), precision) != p.carried.end();
            // JPEG-LS codestreams here carry no application segment or tables before the frame, as
            // in the other tests.
            const QByteArray before = p.marker == 0xF7 ? kSoi : kSoi + kJfif + kTables;
            const QByteArray codestream = before + frameHeader(p.marker, precision, 80, 64) + kScan;
            names.push_back(QStringLiteral("FF%1 of %2-bit samples")
                                .arg(QString::number(p.marker, 16).toUpper())
                                .arg(precision)
                                .toLatin1());
            // `what` stays null until every name has been pushed, because `names` reallocates as
            // it grows, which would leave earlier pointers dangling.
            cases.push_back({nullptr, encapsulated(p.syntax, {codestream}),
                             carried ? "" : "-bit samples, where that process carries"});
        }
    // The names no longer move once the loop is done, so their pointers stay valid through check.
    for (size_t i = 0; i < cases.size(); ++i)
        cases[i].what = names[i].constData();
    check(cases);
}

// RLE puts each frame in exactly one fragment; a frame split over several
// is refused, naming why, even when its header's segments start in the first.
TEST(PixelDataCheck, AnRleFrameIsOneFragment)
{
    // The second segment at 300 lies inside this 500-byte fragment, so one fragment of it is a
    // whole, valid RLE frame.
    const QByteArray header = rleHeader({64, 300}) + QByteArray(436, '\0');   // 500 bytes
    // A continuation fragment with no header. A frame it belongs to spans more than one fragment.
    const QByteArray rest = QByteArray(500, '\0');
    Image threeFrames;
    threeFrames.frames = 3;
    Image framesUnreadable;
    // 0 stands for a Number of Frames that is no number. The case with it and two fragments
    // passes, as no frame count is known to compare against.
    framesUnreadable.frames = 0;
    check({
        {"one frame in one fragment", encapsulated(kRle, {header}), ""},
        {"one frame in two fragments", encapsulated(kRle, {header, rest}), "hold 2 fragments for 1 frame, where RLE puts each frame in one fragment"},
        {"one frame in five fragments", encapsulated(kRle, {header, rest, rest, rest, rest}), "hold 5 fragments for 1 frame"},
        {"three frames in three fragments", encapsulated(kRle, {header, header, header}, threeFrames), ""},
        {"three frames in four fragments", encapsulated(kRle, {header, rest, header, header}, threeFrames), "hold 4 fragments for 3 frames"},
        {"three frames in two fragments", encapsulated(kRle, {header, header}, threeFrames), "hold 2 fragments for 3 frames"},
        {"frames not told, two fragments", encapsulated(kRle, {header, rest}, framesUnreadable), ""},
        {"one frame whose segment starts past its fragment", encapsulated(kRle, {rleHeader({64, 600}) + QByteArray(436, '\0')}), "segment 2 at byte 600"},
    });
}

namespace {

// The Image Pixel values of a native image and the length of its pixel data.
struct NativeImage
{
    // Columns come before Rows here, the reverse of Image, so {256, 320, …} is 256 columns by 320
    // rows.
    int columns;
    int rows;
    int bitsAllocated;
    // The length of the pixel data in bytes, set as nativeBytes.
    quint32 bytes;
    int samples = 1;
    // Decides the values per pixel: YBR_FULL_422 and YBR_PARTIAL_422 (even with a trailing space)
    // count two, RGB and YBR_FULL three.
    const char *photometric = "MONOCHROME2";
    int frames = -1;
};

// A native image under the explicit syntax with the values given. It has no file, since checkWhole
// reads none.
Object nativeImage(const NativeImage &image)
{
    Object o = native(kExplicit);
    DicomStructure &s = o.structure;
    s.columns = image.columns;
    s.rows = image.rows;
    s.bitsAllocated = image.bitsAllocated;
    s.samplesPerPixel = image.samples;
    s.photometric = QString::fromLatin1(image.photometric);
    s.numberOfFrames = image.frames;
    s.nativeBytes = image.bytes;
    return o;
}

// `fragments` fragments of a JPEG frame each, after an offset table of
// `entries` entries, for Number of Frames `frames`.
Object framesInFragments(int frames, int entries, int fragments)
{
    // Each fragment holds a whole JPEG, so the fragment count is also how many frames the bytes
    // could hold.
    Image image;
    image.frames = frames;
    const QByteArray jpeg = kSoi + kJfif + kTables + frameHeader(0xC3, 16, 80, 64) + kScan;
    QList<QByteArray> pieces;
    for (int i = 0; i < fragments; ++i)
        pieces << jpeg;
    Object o = encapsulated(kJpegLossless, pieces, image);
    // Set after encapsulated, which leaves the entry count at its default; 0 means an empty offset
    // table.
    o.structure.offsetTableEntries = entries;
    return o;
}

// Judges the structure alone through PixelDataShortOfImage, with no reader, so only counts and
// lengths are compared.
void checkWhole(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        const QString fault = PixelDataShortOfImage(c.object.structure);
        if (*c.fault == '\0')
            EXPECT_TRUE(fault.isEmpty()) << c.what << ": " << qPrintable(fault);
        else
            EXPECT_TRUE(fault.contains(QLatin1String(c.fault))) << c.what << ": " << qPrintable(fault);
    }
}

} // namespace

// Native pixel data hold Rows x Columns x values per pixel x Bits Allocated
// x Number of Frames bits, rounded up to whole bytes and an even length;
// more is taken, less is not.
TEST(PixelDataCheck, NativePixelDataHoldAtLeastTheBytesTheImageNeeds)
{
    // 256 x 320 x 2 bytes is 163840. 3 x 3 bytes is 9, made even to 10. 4095 one-bit pixels are
    // 511.875 bytes, so 512. 300 bits are 37.5 bytes, so 38. 4 x 4 x 2 values is 32. 64 x 80 x 2 x
    // 4 frames is 40960. A non-number frame count counts as one frame, giving 10240. With Rows or
    // Bits Allocated absent, nothing is judged.
    checkWhole({
        {"256 x 320 x 16 bits, as found", nativeImage({256, 320, 16, 82366}),
         "its pixel data hold 82366 bytes where the image needs 163840: 256 x 320 pixels (Columns x Rows) of 1 value of 16 bits allocated, 1 frame"},
        {"one value short", nativeImage({256, 320, 16, 163838}), "hold 163838 bytes where the image needs 163840"},
        {"one byte short", nativeImage({256, 320, 16, 163839}), "hold 163839 bytes"},
        {"exactly", nativeImage({256, 320, 16, 163840}), ""},
        {"longer", nativeImage({256, 320, 16, 163842}), ""},
        {"far longer", nativeImage({256, 320, 16, 400000}), ""},
        {"8 bits, 3 x 3: 9 bytes to an even 10", nativeImage({3, 3, 8, 10}), ""},
        {"8 bits, 3 x 3, odd", nativeImage({3, 3, 8, 9}), "hold 9 bytes where the image needs 10"},
        {"8 bits, 3 x 3, one value short", nativeImage({3, 3, 8, 8}), "needs 10"},
        {"RGB", nativeImage({4, 4, 8, 48, 3, "RGB"}), ""},
        {"RGB, one value short", nativeImage({4, 4, 8, 47, 3, "RGB"}), "needs 48: 4 x 4 pixels (Columns x Rows) of 3 values of 8 bits"},
        {"YBR_FULL_422: two values a pixel", nativeImage({4, 4, 8, 32, 3, "YBR_FULL_422"}), ""},
        {"YBR_FULL_422, one value short", nativeImage({4, 4, 8, 30, 3, "YBR_FULL_422"}), "needs 32: 4 x 4 pixels (Columns x Rows) of 2 values"},
        {"YBR_PARTIAL_422, padded", nativeImage({4, 4, 8, 32, 3, "YBR_PARTIAL_422 "}), ""},
        {"YBR_PARTIAL_422, one value short", nativeImage({4, 4, 8, 31, 3, "YBR_PARTIAL_422"}), "needs 32"},
        {"YBR_FULL: three values a pixel", nativeImage({4, 4, 8, 32, 3, "YBR_FULL"}), "needs 48"},
        {"1 bit packed, 4095 x 1", nativeImage({4095, 1, 1, 512}), ""},
        {"1 bit packed, 4095 x 1, short", nativeImage({4095, 1, 1, 510}), "needs 512: 4095 x 1 pixels (Columns x Rows) of 1 value of 1 bit"},
        {"1 bit packed, 3 frames of 10 x 10: 300 bits", nativeImage({10, 10, 1, 38, 1, "MONOCHROME2", 3}), ""},
        {"1 bit packed, 3 frames of 10 x 10, short", nativeImage({10, 10, 1, 36, 1, "MONOCHROME2", 3}), "needs 38"},
        {"4 frames", nativeImage({64, 80, 16, 40960, 1, "MONOCHROME2", 4}), ""},
        {"3 frames of 4", nativeImage({64, 80, 16, 30720, 1, "MONOCHROME2", 4}), "needs 40960: 64 x 80 pixels (Columns x Rows) of 1 value of 16 bits allocated, 4 frames"},
        {"Number of Frames no number: one", nativeImage({64, 80, 16, 10240, 1, "MONOCHROME2", 0}), ""},
        {"samples per pixel absent: one", nativeImage({64, 80, 16, 10240, -1}), ""},
        {"no Rows: nothing to judge by", nativeImage({64, -1, 16, 2}), ""},
        {"no Bits Allocated", nativeImage({64, 80, -1, 2}), ""},
        {"no pixel data", native(kExplicit, DicomPixelData::Absent), ""},
    });
}

// Encapsulated pixel data hold at least a fragment for each frame, and a
// filled Basic Offset Table an entry for each.
TEST(PixelDataCheck, EncapsulatedPixelDataHoldAFragmentAndAnEntryForEveryFrame)
{
    // A table with entries needs at least one per frame, and more pass (5 for 4). An empty table
    // leaves only the fragment count, which must reach the frame count: 3 fragments for 4 frames
    // fail, 40 pass.
    checkWhole({
        {"4 frames, 3 entries", framesInFragments(4, 3, 4),
         "its Basic Offset Table has 3 entries for 4 frames (Number of Frames)"},
        {"4 frames, 1 entry", framesInFragments(4, 1, 4), "has 1 entry for 4 frames"},
        {"4 frames, 4 entries", framesInFragments(4, 4, 4), ""},
        {"4 frames, 4 entries, many fragments each", framesInFragments(4, 4, 40), ""},
        {"4 frames, 5 entries", framesInFragments(4, 5, 5), ""},
        {"4 frames, 3 fragments", framesInFragments(4, 0, 3), "its pixel data hold 3 fragments for 4 frames (Number of Frames)"},
        {"4 frames, empty table, many fragments", framesInFragments(4, 0, 40), ""},
        {"one frame, one fragment", framesInFragments(-1, 0, 1), ""},
        {"one frame, many fragments", framesInFragments(-1, 0, 9), ""},
        {"one frame, one entry", framesInFragments(1, 1, 1), ""},
        {"Number of Frames no number", framesInFragments(0, 0, 1), ""},
    });
}
