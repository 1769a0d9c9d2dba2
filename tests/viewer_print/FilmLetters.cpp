/*
 * Finds the height in pixels of the capitals of one line of text within a box of a picture. The
 * picture is taken as 8-bit grey and the box is clipped to it. glyphsIn then splits the pixels at
 * least half as light as the box's lightest into 8-connected parts, keeping only each part's top
 * and bottom rows. CapitalLetterHeight picks a baseline from those bottoms and returns the
 * shortest of the parts on it that reach 85% of the tallest.
 */
#include "FilmLetters.h"

#include <algorithm>
#include <map>
#include <vector>

namespace {

struct Glyph
{
    int top, bottom;   // rows, inclusive
    int height() const { return bottom - top + 1; }
};

// The connected parts (8 neighbours) of the light pixels of `box`.
std::vector<Glyph> glyphsIn(const QImage &grey, const QRect &box)
{
    // A black box returns no glyphs, since a threshold of 0 would make every pixel light.
    // Otherwise, a lightest value of 255 gives a threshold of 128.
    int lightest = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            lightest = std::max(lightest, int(grey.constScanLine(y)[x]));
    std::vector<Glyph> glyphs;
    if (lightest == 0)
        return glyphs;
    const int threshold = (lightest + 1) / 2;
    const auto light = [&](int x, int y) { return grey.constScanLine(y)[x] >= threshold; };
    std::vector<char> seen(size_t(box.width()) * size_t(box.height()), 0);
    const auto index = [&](int x, int y) { return size_t(y - box.top()) * size_t(box.width()) + size_t(x - box.left()); };
    std::vector<QPoint> stack;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (seen[index(x, y)] || !light(x, y))
                continue;
            Glyph glyph{y, y};
            seen[index(x, y)] = 1;
            stack.push_back(QPoint(x, y));
            while (!stack.empty()) {
                const QPoint p = stack.back();
                stack.pop_back();
                glyph.top = std::min(glyph.top, p.y());
                glyph.bottom = std::max(glyph.bottom, p.y());
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        const QPoint q(p.x() + dx, p.y() + dy);
                        // Pixels are marked when pushed, so each enters the stack once. Neighbours
                        // outside the box are left out, so a glyph cut by the box is measured by
                        // its inside rows only.
                        if (!box.contains(q) || seen[index(q.x(), q.y())] || !light(q.x(), q.y()))
                            continue;
                        seen[index(q.x(), q.y())] = 1;
                        stack.push_back(q);
                    }
            }
            glyphs.push_back(glyph);
        }
    }
    return glyphs;
}

} // namespace

int CapitalLetterHeight(const QImage &picture, QRect box)
{
    const QImage grey = picture.format() == QImage::Format_Grayscale8 ? picture
                                                                      : picture.convertToFormat(QImage::Format_Grayscale8);
    box = box.intersected(grey.rect());
    if (box.isEmpty())
        return 0;
    const std::vector<Glyph> glyphs = glyphsIn(grey, box);
    if (glyphs.empty())
        return 0;
    // The baseline: the bottom row (give or take one) with the most glyph
    // height standing on it, so that a stray stroke does not count.
    std::map<int, int> heightOnRow;
    // Example: three glyphs of height 40 with bottoms 80, 80 and 81 give row 79 a total of 80, row
    // 80 120 and row 81 120. max_element takes the first largest, row 80, and all three stand on
    // it.
    for (const Glyph &g : glyphs)
        for (int row = g.bottom - 1; row <= g.bottom + 1; ++row)
            heightOnRow[row] += g.height();
    const int baseline = std::max_element(heightOnRow.begin(), heightOnRow.end(), [](const auto &a, const auto &b) {
                             return a.second < b.second;
                         })->first;
    std::vector<int> standing;
    for (const Glyph &g : glyphs)
        if (std::abs(g.bottom - baseline) <= 1)
            standing.push_back(g.height());
    // Never empty: the baseline came from a glyph whose bottom is within one row of it.
    const int tallest = *std::max_element(standing.begin(), standing.end());
    int shortest = tallest;
    for (int height : standing)
        if (height >= 0.85 * tallest)
            shortest = std::min(shortest, height);
    return shortest;
}
