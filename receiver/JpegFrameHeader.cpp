/*
 * Checks the frame header of a JPEG or JPEG-LS codestream. ReadJpegFrameHeader requires a start of
 * image, then steps over the marker segments allowed before a frame, skipping fill bytes, until it
 * reaches a start-of-frame marker. readFrame then reads Lf, P, Y, X and Nf, checks the length
 * against the component count and checks the precision against the process table. Each failure
 * returns a header carrying only a fault text, plus the frame marker once it is known.
 */
#include "JpegFrameHeader.h"

using dicom::CodestreamBytes;
using dicom::CodestreamHeader;

namespace {

// Bounds on a walk through a damaged or hostile stream; real encoders write
// a few segments and no fill bytes.
constexpr int kMaxSegmentsBeforeFrame = 4096;
// A run of 0xFF fill bytes longer than this ends the walk.
constexpr std::uint64_t kMaxFillBytes = 65536;

bool isFrame(std::uint8_t marker)
{
    // The start-of-frame markers. C4, C8 and CC lie in the same range but are DHT, a reserved code
    // and DAC.
    return (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xF7;
}

// Segments a decoder takes before the frame: DHT, DAC, DQT, DRI, APPn, COM,
// and JPEG-LS's LSE.
bool mayPrecedeFrame(std::uint8_t marker)
{
    return marker == 0xC4 || marker == 0xCC || marker == 0xDB || marker == 0xDD || (marker >= 0xE0 && marker <= 0xEF)
           || marker == 0xFE || marker == 0xF8;
}

QString hex(std::uint8_t marker)
{
    // For example, 0xC0 gives "FFC0".
    return QStringLiteral("FF%1").arg(uint(marker), 2, 16, QLatin1Char('0')).toUpper();
}

// The sample precisions each process allows (ITU-T T.81 and, for JPEG-LS,
// T.87): a decoder refuses any other, so a frame that gives one is no
// codestream of its kind.
struct Process
{
    std::uint8_t marker;
    const char *name;
    std::uint32_t low, high;
    bool range;   // every precision from low to high; else low and high alone
};

constexpr Process kProcesses[] = {
    {0xC0, "baseline", 8, 8, false},
    {0xC1, "extended sequential", 8, 12, false},
    {0xC2, "progressive", 8, 12, false},
    {0xC3, "lossless", 2, 16, true},
    {0xC5, "differential sequential", 8, 12, false},
    {0xC6, "differential progressive", 8, 12, false},
    {0xC7, "differential lossless", 2, 16, true},
    {0xC9, "extended sequential, arithmetic", 8, 12, false},
    {0xCA, "progressive, arithmetic", 8, 12, false},
    {0xCB, "lossless, arithmetic", 2, 16, true},
    {0xCD, "differential sequential, arithmetic", 8, 12, false},
    {0xCE, "differential progressive, arithmetic", 8, 12, false},
    {0xCF, "differential lossless, arithmetic", 2, 16, true},
    {0xF7, "JPEG-LS", 2, 16, true},
};

const Process *processOf(std::uint8_t marker)
{
    for (const Process &p : kProcesses)
        if (p.marker == marker)
            return &p;
    return nullptr;
}

bool allows(const Process &p, std::uint32_t precision)
{
    // For example, extended sequential allows 8 and 12 only, so 10 fails, while lossless allows 2
    // through 16.
    return p.range ? precision >= p.low && precision <= p.high : precision == p.low || precision == p.high;
}

QString allowedText(const Process &p)
{
    if (p.low == p.high)
        return QStringLiteral("%1 bits only").arg(p.low);
    // Gives "8 bits only", "8 or 12 bits" or "2 to 16 bits".
    return QString::fromLatin1(p.range ? "%1 to %2 bits" : "%1 or %2 bits").arg(p.low).arg(p.high);
}

CodestreamHeader faulty(const QString &why, std::uint8_t frameMarker = 0)
{
    CodestreamHeader header;
    header.fault = why;
    header.frameMarker = frameMarker;
    return header;
}

CodestreamHeader readFrame(CodestreamBytes &bytes, std::uint64_t at, std::uint8_t marker)
{
    const std::uint64_t size = bytes.Size();
    auto runsPast = [&] {
        // `at` points just past the marker, so at - 2 is where the marker itself begins.
        return faulty(QStringLiteral("its frame header (%1) at byte %2 runs past its %3 bytes")
                          .arg(hex(marker))
                          .arg(at - 2)
                          .arg(size),
                      marker);
    };
    std::uint8_t fixed[8];   // Lf, P, Y, X, Nf
    // The fixed part: a 2-byte length, a 1-byte precision, 2-byte rows, 2-byte columns and a
    // 1-byte component count.
    if (at + sizeof fixed > size || !bytes.Read(at, fixed, sizeof fixed))
        return runsPast();
    const unsigned length = unsigned(fixed[0] << 8 | fixed[1]);
    CodestreamHeader header;
    header.frameMarker = marker;
    header.precision = fixed[2];
    header.rows = std::uint32_t(fixed[3] << 8 | fixed[4]);
    header.columns = std::uint32_t(fixed[5] << 8 | fixed[6]);
    header.components = fixed[7];
    // Lf must be 8 plus 3 per component, so 3 components need 17. Rows of 0 pass, since a DNL
    // segment may give them later, but columns of 0 do not.
    if (header.components == 0 || length != 8 + 3 * header.components || header.precision == 0 || header.columns == 0)
        return faulty(QStringLiteral("its frame header (%1) at byte %2 is damaged (length %3, %4 components, "
                                     "%5-bit samples, %6 columns)")
                          .arg(hex(marker))
                          .arg(at - 2)
                          .arg(length)
                          .arg(header.components)
                          .arg(header.precision)
                          .arg(header.columns),
                      marker);
    // The component specifications after the fixed part must also lie inside the stream.
    if (at + length > size)
        return runsPast();
    // For example, a progressive frame giving 16-bit samples fails here, with the text naming 8 or
    // 12 bits.
    if (const Process *process = processOf(marker); process && !allows(*process, header.precision))
        return faulty(QStringLiteral("its frame header (%1, %2) at byte %3 gives %4-bit samples, where that process "
                                     "carries %5")
                          .arg(hex(marker), QLatin1String(process->name))
                          .arg(at - 2)
                          .arg(header.precision)
                          .arg(allowedText(*process)),
                      marker);
    return header;
}

} // namespace

CodestreamHeader ReadJpegFrameHeader(CodestreamBytes &bytes)
{
    const std::uint64_t size = bytes.Size();
    std::uint8_t b[2];
    if (size < 2 || !bytes.Read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8)
        return faulty(QStringLiteral("it does not open with a start of image (FFD8)"));
    std::uint64_t at = 2;
    // The loop runs 4097 times, so 4096 segments may precede the frame.
    for (int segment = 0; segment <= kMaxSegmentsBeforeFrame; ++segment) {
        if (at >= size || !bytes.Read(at, b, 1))
            return faulty(QStringLiteral("it ends at byte %1 before its frame header").arg(at));
        if (b[0] != 0xFF)
            return faulty(QStringLiteral("it holds 0x%1 at byte %2 where a marker belongs, before its frame header")
                              .arg(uint(b[0]), 2, 16, QLatin1Char('0'))
                              .arg(at));
        const std::uint64_t markerAt = at;
        // Any number of 0xFF bytes may come before the marker code. The walk stops on the first
        // byte that is not 0xFF.
        do {   // fill bytes
            if (++at >= size || !bytes.Read(at, b, 1))
                return faulty(QStringLiteral("it ends at byte %1 before its frame header").arg(at));
            if (at - markerAt > kMaxFillBytes)
                return faulty(QStringLiteral("it holds more than %1 fill bytes at byte %2").arg(kMaxFillBytes).arg(markerAt));
        } while (b[0] == 0xFF);
        const std::uint8_t marker = b[0];
        ++at;
        if (isFrame(marker))
            return readFrame(bytes, at, marker);
        if (!mayPrecedeFrame(marker))
            return faulty(marker == 0x00 ? QStringLiteral("it holds no marker at byte %1, before its frame header").arg(markerAt)
                                         : QStringLiteral("it holds the marker %1 at byte %2, before its frame header")
                                               .arg(hex(marker))
                                               .arg(markerAt));
        if (at + 2 > size || !bytes.Read(at, b, 2))
            return faulty(QStringLiteral("it ends inside the marker segment %1 at byte %2").arg(hex(marker)).arg(markerAt));
        const unsigned length = unsigned(b[0] << 8 | b[1]);
        // The length counts its own two bytes, so a value under 2 is impossible. For example, a
        // DQT at byte 2 with length 67 moves `at` from 4 to 71.
        if (length < 2 || at + length > size)
            return faulty(QStringLiteral("its marker segment %1 at byte %2 is %3 bytes long, in %4 bytes")
                              .arg(hex(marker))
                              .arg(markerAt)
                              .arg(length)
                              .arg(size));
        at += length;
    }
    return faulty(QStringLiteral("it holds more than %1 marker segments before its frame header").arg(kMaxSegmentsBeforeFrame));
}
