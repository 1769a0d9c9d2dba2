#pragma once

// Our drawing of an SMPTE RP 133-like display test pattern: a mid-grey field
// with a grid, a border and a large circle for geometry; eleven grey steps
// from 0 to 100 % in a ring; a 5 % patch on black beside a 95 % patch on
// white in the centre (they stay visible only on a display calibrated to the
// DICOM grey-scale function); and high-contrast resolution bars (one-pixel
// and two-pixel line pairs, across and down) in the centre and the corners.

#include <cstdint>
#include <vector>

namespace smpte {

struct Patch
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::uint16_t level = 0;
};

// A square of four quadrants: one-pixel lines across (top left) and down (top
// right), two-pixel lines across (bottom left) and down (bottom right),
// alternating between 0 and full scale, starting with 0.
struct ResolutionPatch
{
    int x = 0;
    int y = 0;
    int size = 0;   // even; each quadrant is size / 2
};

struct Layout
{
    int width = 0;
    int height = 0;
    int bitsStored = 0;
    std::uint16_t maximum = 0;
    std::uint16_t background = 0;
    std::vector<Patch> greySteps;   // 0 %, 10 %, ..., 100 %
    Patch blackSquare, fivePercent;
    Patch whiteSquare, ninetyFivePercent;
    std::vector<ResolutionPatch> resolution;   // centre first, then the corners
};

// The value of `percent` % of full scale for the bits, rounded.
std::uint16_t Level(double percent, int bitsStored);

// The layout for an image of the given size (at least 1024 x 1024).
Layout MakeLayout(int width, int height, int bitsStored);

// The pixels, row by row.
std::vector<std::uint16_t> Draw(const Layout &layout);

// The size of a 5-megapixel portrait mammography display.
constexpr int DefaultWidth = 2048;
constexpr int DefaultHeight = 2560;
constexpr int DefaultBitsStored = 12;

} // namespace smpte
