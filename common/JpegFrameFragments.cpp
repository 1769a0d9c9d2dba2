#include "JpegFrameFragments.h"

#include <cstring>

namespace dicom {

namespace {

QString hex(std::uint8_t marker)
{
    return QStringLiteral("FF%1").arg(uint(marker), 2, 16, QLatin1Char('0')).toUpper();
}

// A read position in the fragments, which runs on across their boundaries.
class FragmentCursor
{
public:
    explicit FragmentCursor(const std::vector<FragmentBytes> &fragments) : m_fragments(fragments) {}

    std::size_t fragment() const { return m_fragment; }
    std::size_t offset() const { return m_offset; }
    void moveTo(std::size_t fragment) { m_fragment = fragment, m_offset = 0; }

    // Passes over the end of the current fragment and over empty fragments;
    // false at the end of the last one.
    bool settle()
    {
        while (m_fragment < m_fragments.size() && m_offset >= m_fragments[m_fragment].size) {
            ++m_fragment;
            m_offset = 0;
        }
        return m_fragment < m_fragments.size();
    }

    bool next(std::uint8_t &byte)
    {
        if (!settle())
            return false;
        byte = m_fragments[m_fragment].data[m_offset++];
        return true;
    }

    bool skip(std::uint64_t n)
    {
        while (n > 0) {
            if (!settle())
                return false;
            const std::uint64_t here = m_fragments[m_fragment].size - m_offset;
            const std::uint64_t step = n < here ? n : here;
            m_offset += static_cast<std::size_t>(step);
            n -= step;
        }
        return true;
    }

    // Moves to the next byte FF (and past it); false when none is left.
    bool toNextFF()
    {
        while (settle()) {
            const FragmentBytes &f = m_fragments[m_fragment];
            const void *hit = std::memchr(f.data + m_offset, 0xFF, f.size - m_offset);
            if (hit) {
                m_offset = static_cast<std::size_t>(static_cast<const std::uint8_t *>(hit) - f.data) + 1;
                return true;
            }
            m_offset = f.size;
        }
        return false;
    }

private:
    const std::vector<FragmentBytes> &m_fragments;
    std::size_t m_fragment = 0;
    std::size_t m_offset = 0;
};

// Walks one codestream from the cursor (at its FFD8) to just past its FFD9;
// an empty text when it ends well, else what is wrong.
QString walkCodestream(FragmentCursor &at, std::size_t frame)
{
    const auto where = [&] {
        return QStringLiteral("frame %1, fragment %2, byte %3").arg(frame + 1).arg(at.fragment() + 1).arg(at.offset());
    };
    const auto endsEarly = [&] {
        return QStringLiteral("frame %1 ends without an end of image (FFD9)").arg(frame + 1);
    };
    std::uint8_t b = 0, c = 0;
    if (!at.next(b) || !at.next(c) || b != 0xFF || c != 0xD8)
        return QStringLiteral("frame %1 does not open with a start of image (FFD8) at fragment %2")
            .arg(frame + 1)
            .arg(at.fragment() + 1);
    bool jpegLs = false;
    bool pendingMarker = false;   // a scan ended at a marker already read
    std::uint8_t marker = 0;
    for (;;) {
        if (!pendingMarker) {
            if (!at.next(b))
                return endsEarly();
            if (b != 0xFF)
                return QStringLiteral("%1 holds 0x%2 where a marker belongs")
                    .arg(where())
                    .arg(uint(b), 2, 16, QLatin1Char('0'));
            do {   // fill bytes
                if (!at.next(b))
                    return endsEarly();
            } while (b == 0xFF);
            marker = b;
        }
        pendingMarker = false;
        if (marker == 0xD9)
            return {};
        if (marker == 0xD8)
            return QStringLiteral("%1 holds a second start of image before the end of image").arg(where());
        if (marker == 0x00)
            return QStringLiteral("%1 holds no marker where a marker belongs").arg(where());
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;   // restart markers and TEM stand alone
        if (marker == 0xF7)
            jpegLs = true;
        std::uint8_t lengthBytes[2];
        if (!at.next(lengthBytes[0]) || !at.next(lengthBytes[1]))
            return endsEarly();
        const unsigned length = unsigned(lengthBytes[0] << 8 | lengthBytes[1]);
        if (length < 2)
            return QStringLiteral("%1: the marker segment %2 is %3 bytes long").arg(where(), hex(marker)).arg(length);
        if (!at.skip(length - 2))
            return endsEarly();
        if (marker != 0xDA)
            continue;
        // Entropy-coded data up to the next marker. In JPEG a coded FF is
        // followed by 00; in JPEG-LS by a byte below 80 (bit stuffing).
        // Restart markers belong to the scan.
        for (;;) {
            if (!at.toNextFF())
                return endsEarly();
            do {
                if (!at.next(b))
                    return endsEarly();
            } while (b == 0xFF);
            if (b == 0x00 || (jpegLs && b < 0x80) || (b >= 0xD0 && b <= 0xD7))
                continue;
            marker = b;
            pendingMarker = true;
            break;
        }
    }
}

} // namespace

FrameFragmentSplit FindJpegFrameFragments(const std::vector<FragmentBytes> &fragments, std::size_t expectedFrames)
{
    FrameFragmentSplit split;
    FragmentCursor at(fragments);
    std::size_t next = 0;   // the fragment after the last frame
    for (;;) {
        at.moveTo(next);
        if (!at.settle())
            break;   // only empty fragments are left
        FrameFragmentRange range;
        range.first = at.fragment();
        const QString fault = walkCodestream(at, split.frames.size());
        if (!fault.isEmpty()) {
            split.frames.clear();
            split.fault = fault;
            return split;
        }
        // The end of image may close its fragment exactly; the rest of a
        // fragment after it is padding.
        const std::size_t last = at.fragment();
        range.count = last - range.first + 1;
        split.frames.push_back(range);
        next = last + 1;
    }
    if (split.frames.size() != expectedFrames) {
        split.fault = QStringLiteral("the pixel data hold %1 frames where Number of Frames is %2")
                          .arg(split.frames.size())
                          .arg(expectedFrames);
        split.frames.clear();
    }
    return split;
}

FrameFragmentSplit FramesFromOffsetTable(const std::vector<std::uint64_t> &frameOffsets,
                                         const std::vector<std::uint64_t> &fragmentLengths,
                                         std::size_t expectedFrames)
{
    FrameFragmentSplit split;
    if (frameOffsets.size() != expectedFrames) {
        split.fault = QStringLiteral("the offset table has %1 entries where Number of Frames is %2")
                          .arg(frameOffsets.size())
                          .arg(expectedFrames);
        return split;
    }
    std::size_t fragment = 0;
    std::uint64_t itemStart = 0;
    for (std::size_t frame = 0; frame < frameOffsets.size(); ++frame) {
        while (fragment < fragmentLengths.size() && itemStart < frameOffsets[frame]) {
            itemStart += 8 + fragmentLengths[fragment];
            ++fragment;
        }
        if (fragment >= fragmentLengths.size() || itemStart != frameOffsets[frame]
            || (frame > 0 && frameOffsets[frame] <= frameOffsets[frame - 1])) {
            split.fault = QStringLiteral("the offset table's entry %1 (%2) is not where a fragment begins")
                              .arg(frame + 1)
                              .arg(frameOffsets[frame]);
            split.frames.clear();
            return split;
        }
        if (frame > 0)
            split.frames.back().count = fragment - split.frames.back().first;
        split.frames.push_back({fragment, fragmentLengths.size() - fragment});
    }
    return split;
}

} // namespace dicom
