#include "JpegFrameHeader.h"

using dicom::CodestreamBytes;
using dicom::CodestreamHeader;

namespace {

// Bounds on a walk through a damaged or hostile stream; real encoders write
// a few segments and no fill bytes.
constexpr int kMaxSegmentsBeforeFrame = 4096;
constexpr std::uint64_t kMaxFillBytes = 65536;

bool isFrame(std::uint8_t marker)
{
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
    return QStringLiteral("FF%1").arg(uint(marker), 2, 16, QLatin1Char('0')).toUpper();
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
        return faulty(QStringLiteral("its frame header (%1) at byte %2 runs past its %3 bytes")
                          .arg(hex(marker))
                          .arg(at - 2)
                          .arg(size),
                      marker);
    };
    std::uint8_t fixed[8];   // Lf, P, Y, X, Nf
    if (at + sizeof fixed > size || !bytes.Read(at, fixed, sizeof fixed))
        return runsPast();
    const unsigned length = unsigned(fixed[0] << 8 | fixed[1]);
    CodestreamHeader header;
    header.frameMarker = marker;
    header.precision = fixed[2];
    header.rows = std::uint32_t(fixed[3] << 8 | fixed[4]);
    header.columns = std::uint32_t(fixed[5] << 8 | fixed[6]);
    header.components = fixed[7];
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
    if (at + length > size)
        return runsPast();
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
    for (int segment = 0; segment <= kMaxSegmentsBeforeFrame; ++segment) {
        if (at >= size || !bytes.Read(at, b, 1))
            return faulty(QStringLiteral("it ends at byte %1 before its frame header").arg(at));
        if (b[0] != 0xFF)
            return faulty(QStringLiteral("it holds 0x%1 at byte %2 where a marker belongs, before its frame header")
                              .arg(uint(b[0]), 2, 16, QLatin1Char('0'))
                              .arg(at));
        const std::uint64_t markerAt = at;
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
