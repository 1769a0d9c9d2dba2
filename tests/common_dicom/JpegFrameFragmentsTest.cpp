// Finding the fragments of each frame of JPEG and JPEG-LS pixel data by
// walking the codestreams.
#include "JpegFrameFragments.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using dicom::FindJpegFrameFragments;
using dicom::FragmentBytes;
using dicom::FrameFragmentRange;
using dicom::FramesFromOffsetTable;

namespace {

// Builds a marker segment: FF, the marker, then a big-endian length that counts its own two bytes
// plus the payload. Example: a 9-byte payload gives length 11, written as 00 0B.
QByteArray segment(unsigned char marker, const QByteArray &payload)
{
    QByteArray s;
    s.append(char(0xFF)).append(char(marker));
    const int length = int(payload.size()) + 2;
    s.append(char(length >> 8)).append(char(length & 0xFF));
    return s + payload;
}

// Each int is narrowed to a char, so values 0..255 map to single bytes.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(char(v));
    return b;
}

// A JPEG codestream with an application segment and a table whose payloads
// hold `inAppAndTable`, a frame header, one scan whose coded data hold
// stuffed FF 00 pairs and a restart marker, and `beforeEnd` ahead of the end
// of image.
QByteArray jpegFrame(const QByteArray &inAppAndTable = QByteArray("JFIF"), const QByteArray &beforeEnd = {})
{
    QByteArray s = bytes({0xFF, 0xD8});
    // inAppAndTable opens both payloads, so a caller can plant a start-of-image pair inside a
    // segment, as withStart does.
    s += segment(0xE0, inAppAndTable + QByteArray(20, 'a'));
    s += segment(0xDB, bytes({0x00}) + inAppAndTable + QByteArray(30, 'q'));
    s += segment(0xC3, bytes({12, 0, 4, 0, 4, 1, 1, 0x11, 0}));
    s += segment(0xC4, QByteArray(40, 'h'));
    s += segment(0xDA, bytes({1, 1, 0, 1, 0, 0}));
    // In the coded data, FF 00 is a stuffed FF and FF D0 is the restart marker. A walker that
    // ended the scan at either one would split the frame wrongly.
    s += bytes({0x12, 0xFF, 0x00, 0x34, 0xFF, 0x00, 0xFF, 0xD0, 0x56, 0xFF, 0x00, 0x78, 0x9A});
    s += beforeEnd;
    s += bytes({0xFF, 0xD9});
    return s;
}

// A JPEG-LS codestream whose coded data hold FF followed by a byte below 80
// (bit stuffing), which in JPEG would be a marker.
QByteArray jpegLsFrame()
{
    QByteArray s = bytes({0xFF, 0xD8});
    s += segment(0xF7, bytes({12, 0, 4, 0, 4, 1, 1, 0x11, 0}));
    s += segment(0xDA, bytes({1, 1, 0, 0, 0, 0}));
    // FF 7F and FF 10 must be read as data under JPEG-LS rules, and FF 00 sits just before the end
    // of image.
    s += bytes({0x11, 0xFF, 0x7F, 0x22, 0xFF, 0x10, 0x33, 0xFF, 0x00});
    s += bytes({0xFF, 0xD9});
    return s;
}

// Cuts `stream` at the given offsets into fragments.
std::vector<QByteArray> cut(const QByteArray &stream, std::vector<int> at)
{
    std::vector<QByteArray> parts;
    int from = 0;
    for (int to : at) {
        parts.push_back(stream.mid(from, to - from));
        from = to;
    }
    parts.push_back(stream.mid(from));
    return parts;
}

// Flattens the fragment lists of each frame into the single sequence of fragments that the finder
// sees.
std::vector<QByteArray> join(std::initializer_list<std::vector<QByteArray>> frames)
{
    std::vector<QByteArray> all;
    for (const auto &frame : frames)
        all.insert(all.end(), frame.begin(), frame.end());
    return all;
}

// Each view points into the storage of a QByteArray, so the vector of arrays must outlive it; in
// the test that vector is the member of the case.
std::vector<FragmentBytes> viewOf(const std::vector<QByteArray> &fragments)
{
    std::vector<FragmentBytes> view;
    for (const QByteArray &f : fragments)
        view.push_back({reinterpret_cast<const std::uint8_t *>(f.constData()), size_t(f.size())});
    return view;
}

// A range is {first fragment index, fragment count}. Example: the second case cuts the first frame
// into 5 fragments, so its frames are {0,5}, then {5,2}, then {7,2}.
struct SplitCase
{
    std::string what;
    std::vector<QByteArray> fragments;
    // This is the Number of Frames handed to the finder. The fault texts of the cases show it
    // being checked against the frames actually found.
    size_t expectedFrames;
    std::vector<FrameFragmentRange> frames;   // empty: a fault
    // The fault must contain this text; it matters only when frames is empty.
    QString faultHas = {};
};

} // namespace

TEST(JpegFrameFragments, FindsEachFramesFragmentsByWalkingItsCodestream)
{
    const QByteArray a = jpegFrame();
    const QByteArray withStart = jpegFrame(bytes({0xFF, 0xD8, 0xFF, 0xE0}));
    // Offset 6 is the first payload byte of the application segment, where the planted FF D8
    // begins, so the second fragment opens with a start of image in the middle of a segment.
    const int appPayload = 2 + 4;                                   // FFD8, FFE0 and its length
    // The first DB byte in withStart is the marker of the table. Adding 4 skips that marker, the
    // two length bytes and the precision byte, which lands on the planted FF D8.
    const int tablePayload = int(withStart.indexOf(char(0xDB))) + 4;   // after the length and precision
    // The extra segment goes after the scan and before the end of image, as the case that gives
    // the number of lines after the first scan needs.
    const QByteArray withLines = jpegFrame("JFIF", segment(0xDC, bytes({0x00, 0x04})));
    // The lengths and headers before the scan hold no FF 00, so this finds the first stuffed pair
    // in the coded data. Cutting at stuffed + 1 separates FF from its 00.
    const int stuffed = int(a.indexOf(bytes({char(0xFF), 0x00})));
    // In the case with empty fragments, index 0 is empty, 1 and 2 hold the first frame, 3 and 4
    // are empty, 5 is the second frame and 6 is empty. This gives {1,2} and {5,1}: the empty
    // fragments belong to no frame.
    const std::vector<SplitCase> cases = {
        {"one fragment a frame", join({{a}, {a}, {a}}), 3, {{0, 1}, {1, 1}, {2, 1}}},
        {"several fragments a frame, cut in the header and the coded data",
         join({cut(a, {2, 9, 60, int(a.size()) - 3}), cut(a, {40}), cut(a, {100})}), 3, {{0, 5}, {5, 2}, {7, 2}}},
        {"a fragment that opens with FFD8 inside the application segment",
         join({cut(withStart, {appPayload}), cut(withStart, {appPayload})}), 2, {{0, 2}, {2, 2}}},
        {"a fragment that opens with FFD8 inside a table",
         join({cut(withStart, {tablePayload}), {withStart}}), 2, {{0, 2}, {2, 1}}},
        {"empty fragments before, between and after frames",
         join({{QByteArray()}, cut(a, {30}), {QByteArray(), QByteArray()}, {a}, {QByteArray()}}), 2, {{1, 2}, {5, 1}}},
        {"a stuffed FF 00 cut between two fragments", join({cut(a, {stuffed + 1}), {a}}), 2, {{0, 2}, {2, 1}}},
        {"a pad byte after the end of image", join({{a + bytes({0})}, {a}}), 2, {{0, 1}, {1, 1}}},
        {"the number of lines given after the first scan", join({{withLines}, cut(withLines, {50})}), 2,
         {{0, 1}, {1, 2}}},
        {"JPEG-LS bit stuffing", join({cut(jpegLsFrame(), {12, 22}), {jpegLsFrame()}}), 2, {{0, 3}, {3, 1}}},
        {"fewer frames than Number of Frames", join({{a}, cut(a, {50})}), 3, {}, "hold 2 frames where Number of Frames is 3"},
        {"more frames than Number of Frames", join({{a}, {a}, {a}}), 2, {}, "hold 3 frames where Number of Frames is 2"},
        {"a frame without its end", join({{a}, {a.left(a.size() - 2)}}), 2, {}, "frame 2 ends without an end of image"},
        {"a next frame that does not open with FFD8", join({{a}, {a.mid(2)}}), 2, {},
         "frame 2 does not open with a start of image"},
        {"a byte where a marker belongs", join({{a.left(2) + bytes({0x12}) + a.mid(2)}}), 1, {}, "where a marker belongs"},
    };
    for (const SplitCase &c : cases) {
        const auto split = FindJpegFrameFragments(viewOf(c.fragments), c.expectedFrames);
        // frames is compared in every case, so a failing case must also return no ranges.
        EXPECT_EQ(split.frames, c.frames) << c.what << ": " << qPrintable(split.fault);
        if (c.frames.empty())
            EXPECT_TRUE(split.fault.contains(c.faultHas)) << c.what << ": " << qPrintable(split.fault);
        else
            EXPECT_TRUE(split.fault.isEmpty()) << c.what << ": " << qPrintable(split.fault);
    }
}

TEST(JpegFrameFragments, OffsetTablesNameEachFramesFirstFragment)
{
    // Fragments of 10, 6, 20, 4 and 8 bytes: items at 0, 18, 32, 60, 72.
    const std::vector<std::uint64_t> lengths = {10, 6, 20, 4, 8};
    // Each item adds 8 bytes to its fragment length, so item k starts at the sum of (8 + length)
    // over the items before it: 0, 18, 32, 60, 72. Offsets 0, 32 and 72 therefore name items 0, 2
    // and 4, and each frame runs to the item before the next one.
    auto ranges = FramesFromOffsetTable({0, 32, 72}, lengths, 3);
    EXPECT_TRUE(ranges.fault.isEmpty()) << qPrintable(ranges.fault);
    EXPECT_EQ(ranges.frames, (std::vector<FrameFragmentRange>{{0, 2}, {2, 2}, {4, 1}}));
    // Naming every item start gives one frame per fragment.
    EXPECT_EQ(FramesFromOffsetTable({0, 18, 32, 60, 72}, lengths, 5).frames.size(), 5u);

    for (const auto &[offsets, frames] : std::vector<std::pair<std::vector<std::uint64_t>, size_t>>{
             {{0, 30}, 2},        // not where an item begins
             {{0, 32, 18}, 3},    // not ascending
             {{0, 32, 100}, 3},   // past the last fragment
             {{0, 32}, 3}}) {     // fewer entries than frames
        // Each malformed table must give no ranges and a fault text, whatever the fault is.
        const auto bad = FramesFromOffsetTable(offsets, lengths, frames);
        EXPECT_TRUE(bad.frames.empty());
        EXPECT_FALSE(bad.fault.isEmpty());
    }
}
