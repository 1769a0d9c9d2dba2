#include "FilmTextSolver.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>

namespace viewer {

namespace {

using Overlaps = std::vector<std::pair<size_t, size_t>>;

Overlaps overlapsOf(const std::vector<PlacedFilmText> &placed)
{
    Overlaps found;
    for (size_t a = 0; a < placed.size(); ++a)
        for (size_t b = a + 1; b < placed.size(); ++b)
            if (placed[a].box.intersects(placed[b].box))
                found.emplace_back(a, b);
    return found;
}

const PlacedFilmText *find(const std::vector<PlacedFilmText> &placed, int key)
{
    const auto it = std::find_if(placed.begin(), placed.end(), [key](const PlacedFilmText &t) { return t.key == key; });
    return it == placed.end() ? nullptr : &*it;
}

// Whether every text of `before` is printed in `after`.
bool keepsEveryText(const std::vector<PlacedFilmText> &before, const std::vector<PlacedFilmText> &after)
{
    return std::all_of(before.begin(), before.end(), [&](const PlacedFilmText &t) { return find(after, t.key); });
}

} // namespace

std::vector<bool> FilmTextsLeftOff(const std::vector<FilmTextItem> &items, const PlaceFilmTexts &place,
                                   const MoveFilmTextAside &moveAside)
{
    const auto lessNeeded = [&items](int a, int b) {
        const FilmTextItem &x = items[size_t(a)], &y = items[size_t(b)];
        return std::tie(x.need, x.order, a) < std::tie(y.need, y.order, b);
    };
    const auto mayGo = [&items](int item) { return item >= 0 && item < int(items.size()) && items[size_t(item)].mayGiveWay; };

    std::vector<bool> off(items.size(), false);
    for (;;) {
        const std::vector<PlacedFilmText> placed = place(off);
        const Overlaps overlaps = overlapsOf(placed);
        if (overlaps.empty())
            break;
        // A reader's text moves aside a little before anything gives way.
        bool moved = false;
        for (const auto &[a, b] : overlaps)
            for (const size_t text : {a, b})
                if (!moved && placed[text].movable)
                    moved = moveAside(placed[text], placed);
        if (moved)
            continue;

        // Who may give way: the overlapping texts, and the lines whose going
        // moves an overlapping line of their stack clear of the other text;
        // only the number itself where an outline number that could be taken
        // for another outline's is one of them, as nothing else makes it plain.
        std::set<int> candidates;
        for (const auto &[a, b] : overlaps) {
            bool itselfOnly = false;
            for (const size_t text : {a, b})
                if (!placed[text].plain && mayGo(placed[text].item)) {
                    candidates.insert(placed[text].item);
                    itselfOnly = true;
                }
            if (itselfOnly)
                continue;
            for (const size_t text : {a, b})
                if (mayGo(placed[text].item))
                    candidates.insert(placed[text].item);
            for (const auto &[line, other] : {std::pair(a, b), std::pair(b, a)}) {
                const PlacedFilmText &overlapping = placed[line];
                if (overlapping.stack < 0)
                    continue;
                for (const PlacedFilmText &another : placed) {
                    if (another.stack != overlapping.stack || another.key == overlapping.key || !mayGo(another.item) ||
                        candidates.count(another.item))
                        continue;
                    std::vector<bool> without = off;
                    without[size_t(another.item)] = true;
                    const std::vector<PlacedFilmText> after = place(without);
                    const PlacedFilmText *movedLine = find(after, overlapping.key);
                    const PlacedFilmText *otherText = find(after, placed[other].key);
                    if (movedLine && otherText && !movedLine->box.intersects(otherText->box))
                        candidates.insert(another.item);
                }
            }
        }
        if (candidates.empty())
            break;   // only texts that never give way overlap: nothing to leave off
        off[size_t(*std::min_element(candidates.begin(), candidates.end(), lessNeeded))] = true;
    }

    // What went and now fits comes back, the most needed first.
    for (bool again = true; again;) {
        again = false;
        std::vector<int> gone;
        for (size_t item = 0; item < items.size(); ++item)
            if (off[item])
                gone.push_back(int(item));
        std::sort(gone.begin(), gone.end(), [&](int a, int b) { return lessNeeded(b, a); });
        const std::vector<PlacedFilmText> now = place(off);
        for (const int item : gone) {
            std::vector<bool> with = off;
            with[size_t(item)] = false;
            const std::vector<PlacedFilmText> after = place(with);
            if (overlapsOf(after).empty() && keepsEveryText(now, after)) {
                off = with;
                again = true;
                break;
            }
        }
    }
    place(off);
    return off;
}

} // namespace viewer
