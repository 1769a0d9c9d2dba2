/*
 * Generates a test pattern as a row-major vector of 16-bit pixel values, in two stages. MakeLayout
 * places the patches for a given size and bit depth, and Draw paints a grid, circle and border
 * over the background, then the patches on top. Level turns percentages of the stored range into
 * pixel values for both stages. Canvas clips every write, so shapes that reach past an edge are
 * cut off rather than rejected.
 */
#include "SmptePattern.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace smpte {

namespace {

class Canvas
{
public:
    // The pixel count is computed in size_t, so width * height does not overflow int.
    Canvas(int width, int height, std::uint16_t fill)
        : m_width(width), m_height(height), m_pixels(static_cast<size_t>(width) * height, fill)
    {
    }
    void set(int x, int y, std::uint16_t value)
    {
        // Writes outside the image are dropped silently. This lets the grid lines at x = -1 and
        // the resolution patches be drawn without bounds checks.
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            m_pixels[static_cast<size_t>(y) * m_width + x] = value;
    }
    void fill(int x, int y, int width, int height, std::uint16_t value)
    {
        for (int row = y; row < y + height; ++row)
            for (int column = x; column < x + width; ++column)
                set(column, row, value);
    }
    void fill(const Patch &patch) { fill(patch.x, patch.y, patch.width, patch.height, patch.level); }
    // Moves the pixels out, leaving the canvas with a moved-from vector, so nothing useful can
    // follow take.
    std::vector<std::uint16_t> take() { return std::move(m_pixels); }

    int width() const { return m_width; }
    int height() const { return m_height; }

private:
    int m_width;
    int m_height;
    std::vector<std::uint16_t> m_pixels;
};

Patch centred(int cx, int cy, int width, int height, std::uint16_t level)
{
    // Integer halving puts the extra pixel of an even size on the low side: width 4 at cx 10
    // covers 8 to 11.
    return Patch{cx - width / 2, cy - height / 2, width, height, level};
}

void drawResolution(Canvas &canvas, const ResolutionPatch &patch, std::uint16_t maximum)
{
    // Splits the square into quadrants. The left ones have horizontal lines (varying by row) and
    // the right ones vertical lines (by column); the top ones alternate every pixel and the bottom
    // ones every two. For example, along = 3 is bright in both, since 3 % 2 = 1 and (3 / 2) % 2 =
    // 1. MakeLayout makes size a multiple of 4, so half is even.
    const int half = patch.size / 2;
    for (int dy = 0; dy < patch.size; ++dy) {
        for (int dx = 0; dx < patch.size; ++dx) {
            const bool right = dx >= half;
            const bool bottom = dy >= half;
            const int lx = dx % half;
            const int ly = dy % half;
            const int width = bottom ? 2 : 1;          // line width: Nyquist, then half of it
            const int along = right ? lx : ly;         // lines across (vary by row) or down (by column)
            const bool bright = (along / width) % 2 == 1;
            canvas.set(patch.x + dx, patch.y + dy, bright ? maximum : 0);
        }
    }
}

} // namespace

std::uint16_t Level(double percent, int bitsStored)
{
    // The maximum is 2^bits - 1, and lround rounds halves away from zero. At 12 bits, 50 % gives
    // lround(2047.5) = 2048.
    const double maximum = std::ldexp(1.0, bitsStored) - 1.0;
    return static_cast<std::uint16_t>(std::lround(maximum * percent / 100.0));
}

Layout MakeLayout(int width, int height, int bitsStored)
{
    // 16 bits is also the most a uint16_t pixel can hold.
    if (width < 1024 || height < 1024 || bitsStored < 8 || bitsStored > 16)
        throw std::invalid_argument("unsupported pattern size or depth");
    Layout layout;
    layout.width = width;
    layout.height = height;
    layout.bitsStored = bitsStored;
    layout.maximum = Level(100, bitsStored);
    layout.background = Level(50, bitsStored);

    const int cx = width / 2;
    const int cy = height / 2;
    const int shortSide = std::min(width, height);
    // Sizes scale with the short side relative to 2048: a 2048 side gives 180-pixel grey steps,
    // and a 1024 side gives 90.
    const int step = shortSide * 180 / 2048;
    const double ring = shortSide * 0.38;
    // Eleven steps, 0 % to 100 % in tens, spaced evenly on a ring of radius 0.38 of the short
    // side.
    for (int k = 0; k <= 10; ++k) {
        // Clockwise from the top.
        const double angle = -std::numbers::pi / 2 + k * 2 * std::numbers::pi / 11;
        layout.greySteps.push_back(centred(cx + static_cast<int>(std::lround(ring * std::cos(angle))),
                                           cy + static_cast<int>(std::lround(ring * std::sin(angle))), step, step,
                                           Level(10.0 * k, bitsStored)));
    }

    const int square = shortSide * 300 / 2048;
    const int inner = square * 2 / 5;
    const int gap = shortSide * 20 / 2048;
    // The black/5 % and white/95 % pairs sit 2·gap apart horizontally, with their bottom edges
    // about gap above the centre. At 2048 this gives a square of 300, an inner square of 120 and a
    // gap of 20.
    const int pairY = cy - square / 2 - gap;
    layout.blackSquare = centred(cx - gap - square / 2, pairY, square, square, 0);
    layout.fivePercent = centred(cx - gap - square / 2, pairY, inner, inner, Level(5, bitsStored));
    layout.whiteSquare = centred(cx + gap + square / 2, pairY, square, square, layout.maximum);
    layout.ninetyFivePercent = centred(cx + gap + square / 2, pairY, inner, inner, Level(95, bitsStored));

    // & ~3 rounds down to a multiple of 4: 2048 gives 256, and 1500 gives 187, which becomes 184.
    const int bars = (shortSide * 256 / 2048) & ~3;
    const int inset = shortSide * 40 / 2048;
    // One resolution patch just below the centre, centred horizontally, and one inset from each of
    // the four corners.
    layout.resolution.push_back({cx - bars / 2, cy + gap, bars});
    layout.resolution.push_back({inset, inset, bars});
    layout.resolution.push_back({width - inset - bars, inset, bars});
    layout.resolution.push_back({inset, height - inset - bars, bars});
    layout.resolution.push_back({width - inset - bars, height - inset - bars, bars});
    return layout;
}

std::vector<std::uint16_t> Draw(const Layout &layout)
{
    Canvas canvas(layout.width, layout.height, layout.background);
    const std::uint16_t grid = Level(70, layout.bitsStored);
    const int shortSide = std::min(layout.width, layout.height);

    // Grid of squares a tenth of the height, lines two pixels wide.
    const int cell = layout.height / 10;
    // cell is a tenth of the height (3328 gives 332). Each line covers x - 1 and x, so the lines
    // at 0 and at the far edge are half clipped.
    for (int x = 0; x <= layout.width; x += cell)
        canvas.fill(x - 1, 0, 2, layout.height, grid);
    for (int y = 0; y <= layout.height; y += cell)
        canvas.fill(0, y - 1, layout.width, 2, grid);

    // A circle touching nearly the short sides shows the aspect ratio.
    const double cx = layout.width / 2.0 - 0.5;
    const double cy = layout.height / 2.0 - 0.5;
    const double radius = shortSide * 0.48;
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x)
            if (std::abs(std::hypot(x - cx, y - cy) - radius) <= 1.5)
                canvas.set(x, y, layout.maximum);

    // Border: the outermost three pixels at full scale.
    canvas.fill(0, 0, layout.width, 3, layout.maximum);
    canvas.fill(0, layout.height - 3, layout.width, 3, layout.maximum);
    canvas.fill(0, 0, 3, layout.height, layout.maximum);
    canvas.fill(layout.width - 3, 0, 3, layout.height, layout.maximum);

    // The patches are drawn last so that they sit on top of the grid, circle and border.
    for (const Patch &patch : layout.greySteps)
        canvas.fill(patch);
    canvas.fill(layout.blackSquare);
    canvas.fill(layout.fivePercent);
    canvas.fill(layout.whiteSquare);
    canvas.fill(layout.ninetyFivePercent);
    for (const ResolutionPatch &patch : layout.resolution)
        drawResolution(canvas, patch, layout.maximum);
    return canvas.take();
}

} // namespace smpte
