#pragma once

// Which texts of a film give way where texts would cover one another. The
// texts are placed by the caller (the annotation lines stack, so a line left
// off moves the lines below it); this decides, from the boxes it is given,
// which items are left off. No drawing here: the boxes are all it knows.

#include <QRectF>

#include <functional>
#include <vector>

namespace viewer {

// What is printed or left off as one: an annotation line (a measurement
// line with the outline numbers that name it) or a reader's note.
struct FilmTextItem
{
    int need = 0;              // the least needed lowest (FilmNeedOfLine)
    int order = 0;             // among items of one need, the lower goes first
    bool mayGiveWay = true;    // false for the lines that say whose film it is
};

// A printed text.
struct PlacedFilmText
{
    int key = 0;            // which text it is, the same in every placement
    int item = -1;          // the item it is printed with
    int stack = -1;         // the stack of lines it is in, -1 for a reader's text
    bool movable = false;   // a reader's text, which may move aside
    QRectF box;
    // False for an outline number that stands where it could be taken for
    // another outline's: no other text gives way to keep it there.
    bool plain = true;
};

// The texts printed with the items marked in `off` left off, each placed.
using PlaceFilmTexts = std::function<std::vector<PlacedFilmText>(const std::vector<bool> &off)>;
// Moves the reader's text `text` aside, if it can, to where it covers none of
// `placed`; false when it cannot (or may move no more).
using MoveFilmTextAside = std::function<bool(const PlacedFilmText &text, const std::vector<PlacedFilmText> &placed)>;

// The items of `items` left off so that no printed text covers another:
// while two texts overlap, a reader's text among them moves aside; where
// none can, the least needed item gives way of those that may: one of the
// two overlapping texts, or a line whose going moves an overlapping line of
// its own stack clear of the other text. No other text gives way for it, and
// none for an outline number that is not `plain` where it stands: that goes.
// Once nothing overlaps, each item that went comes back, the most needed
// first, where it covers nothing and leaves every printed text printed.
// Leaves the texts placed as decided. Deterministic: the same placements
// give the same answer.
std::vector<bool> FilmTextsLeftOff(const std::vector<FilmTextItem> &items, const PlaceFilmTexts &place,
                                   const MoveFilmTextAside &moveAside);

} // namespace viewer
