/*
 * Presents the first frame's fragments as one codestream. The constructor records where each
 * fragment starts in the joined stream. Read serves reads through a cached window of up to 4096
 * bytes. readFragments maps a joined offset back to file offsets, crossing fragment boundaries,
 * and reads them through m_read.
 */
#include "FirstFrameBytes.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t kWindowBytes = 4096;
constexpr std::uint64_t kItemHeaderBytes = 8;   // the tag and length before each fragment

} // namespace

FirstFrameBytes::FirstFrameBytes(const DicomStructure &structure, DicomFileRead read) : m_read(std::move(read))
{
    std::uint64_t itemStart = 0;   // as the offset table counts: from the first fragment's item
    for (const DicomFragmentPlace &place : structure.fragmentPlaces) {
        // Each item header is counted as the offset table counts it. With a second-frame offset of
        // 1000 and fragments of 500, 600 and 700 bytes, items start at 0, 508 and 1116, so the
        // first two are taken. An offset of 0 takes every fragment.
        if (structure.secondFrameOffset > 0 && itemStart >= structure.secondFrameOffset)
            break;
        m_pieces.push_back({m_size, place});
        m_size += place.length;
        itemStart += kItemHeaderBytes + place.length;
    }
}

bool FirstFrameBytes::Read(std::uint64_t at, void *into, std::size_t n)
{
    // Written as n > m_size - at so that at + n cannot overflow.
    if (at > m_size || n > m_size - at)
        return false;
    auto *out = static_cast<unsigned char *>(into);
    // Reads larger than the window bypass it and leave it as it was.
    if (n > kWindowBytes)
        return readFragments(at, out, n);
    if (at < m_windowStart || at + n > m_windowStart + m_window.size()) {
        const std::size_t length = std::size_t(std::min<std::uint64_t>(kWindowBytes, m_size - at));
        m_window.resize(length);
        if (!readFragments(at, m_window.data(), length)) {
            m_window.clear();
            return false;
        }
        m_windowStart = at;
    }
    std::memcpy(out, m_window.data() + (at - m_windowStart), n);
    return true;
}

bool FirstFrameBytes::readFragments(std::uint64_t at, unsigned char *into, std::size_t n)
{
    // The last piece that starts at or before `at`, then on across fragments.
    auto piece = std::upper_bound(m_pieces.begin(), m_pieces.end(), at,
                                  [](std::uint64_t value, const Piece &p) { return value < p.start; });
    if (piece == m_pieces.begin())
        return false;
    --piece;
    while (n > 0) {
        if (piece == m_pieces.end())
            return false;
        const std::uint64_t offset = at - piece->start;
        // A zero-length piece is stepped over.
        if (offset < piece->place.length) {
            const std::size_t take = std::size_t(std::min<std::uint64_t>(n, piece->place.length - offset));
            if (!m_read(piece->place.offset + qint64(offset), into, qint64(take)))
                return false;
            into += take;
            at += take;
            n -= take;
        }
        ++piece;
    }
    return true;
}
