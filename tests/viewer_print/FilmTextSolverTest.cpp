// What gives way where film texts overlap, decided from the boxes alone: a
// stack of lines, each line one step below the kept line above it (a line
// left off moves the lines below it up), and reader's texts that stay where
// they are anchored unless they may move aside.

#include "FilmTextSolver.h"

#include <gtest/gtest.h>

#include <set>

using namespace viewer;

namespace {

constexpr double kStep = 30.0;
constexpr double kLineHeight = 20.0;
constexpr int kFirstReader = 100;

// Lines 1 to n of one stack (item i - 1, key i), then the reader's texts
// (item n + j, key 100 + j).
struct Film
{
    struct Line
    {
        double width;
        int need;
        bool mayGiveWay = true;
    };
    struct Reader
    {
        QRectF box;
        int need;
        QRectF movesTo = {};   // where it may move aside once; none when empty
        bool plain = true;     // false for a number that could be taken for another outline's
    };
    std::vector<Line> lines;
    std::vector<Reader> readers;

    std::vector<FilmTextItem> items() const
    {
        std::vector<FilmTextItem> items;
        for (const Line &line : lines)
            items.push_back({line.need, 0, line.mayGiveWay});
        for (const Reader &reader : readers)
            items.push_back({reader.need, 0, true});
        return items;
    }

    std::vector<PlacedFilmText> place(const std::vector<bool> &off) const
    {
        std::vector<PlacedFilmText> placed;
        double top = 10.0;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (off[i])
                continue;
            placed.push_back({int(i) + 1, int(i), 0, false, QRectF(0, top, lines[i].width, kLineHeight)});
            top += kStep;
        }
        for (size_t j = 0; j < readers.size(); ++j)
            if (!off[lines.size() + j])
                placed.push_back({kFirstReader + int(j), int(lines.size() + j), -1, true, readers[j].box,
                                  readers[j].plain});
        return placed;
    }

    bool moveAside(const PlacedFilmText &text)
    {
        Reader &reader = readers[size_t(text.key - kFirstReader)];
        if (reader.movesTo.isEmpty())
            return false;
        reader.box = reader.movesTo;
        reader.movesTo = QRectF();
        return true;
    }

    // The keys of the items left off.
    std::set<int> leftOff()
    {
        const std::vector<bool> off = FilmTextsLeftOff(
            items(), [this](const std::vector<bool> &o) { return place(o); },
            [this](const PlacedFilmText &text, const std::vector<PlacedFilmText> &) { return moveAside(text); });
        std::set<int> keys;
        for (size_t item = 0; item < off.size(); ++item)
            if (off[item])
                keys.insert(item < lines.size() ? int(item) + 1 : kFirstReader + int(item - lines.size()));
        return keys;
    }
};

// A reader's text over the end of the fifth line's place (x 150 to 170), and
// over `rowsAbove` rows of the stack above it.
QRectF overFifthLine(int rowsAbove = 0)
{
    return QRectF(150, 10 + (4 - rowsAbove) * kStep, 20, kLineHeight + rowsAbove * kStep);
}

} // namespace

TEST(FilmTextsLeftOff, NothingGoesWhereNothingOverlaps)
{
    Film film{{{100, 0}, {100, 2}, {100, 4}}, {{QRectF(150, 10, 20, 20), 1}}};
    EXPECT_EQ(film.leftOff(), std::set<int>{});
}

TEST(FilmTextsLeftOff, AReadersTextMovesAsideBeforeAnythingGivesWay)
{
    Film film{{{100, 0}, {100, 2}, {100, 4}, {100, 6}, {200, 8}},
              {{overFifthLine(), 1, QRectF(250, 130, 20, 20)}}};
    EXPECT_EQ(film.leftOff(), std::set<int>{});
    EXPECT_EQ(film.readers[0].box, QRectF(250, 130, 20, 20));
}

// Who may give way, and the least needed of them goes.
TEST(FilmTextsLeftOff, OnlyALineThatOverlapsOrWhoseGoingMovesAnOverlappingLineClearGivesWay)
{
    const struct
    {
        const char *what;
        Film film;
        std::set<int> leftOff;
    } cases[] = {
        // Line 1's going moves line 5 up, clear of the text: the least needed goes.
        {"a line above clears the overlap", {{{100, 0}, {100, 2}, {100, 4}, {100, 6}, {200, 8}, {100, 10}},
                                             {{overFifthLine(), 12}}}, {1}},
        // The text also covers the row above line 5 (line 4 ends before
        // it): a line above going moves line 5 up but still under the text,
        // so only the overlapping line itself may go (line 1, less needed,
        // stays).
        {"no line above can clear it", {{{100, 0}, {100, 2}, {100, 4}, {100, 6}, {200, 8}, {100, 10}},
                                         {{overFifthLine(1), 12}}}, {5}},
        // A line below the overlap, least needed of all, moves nothing clear.
        {"a line below stays", {{{100, 4}, {100, 6}, {100, 8}, {100, 10}, {200, 12}, {100, 0}},
                                {{overFifthLine(1), 14}}}, {5}},
        // The overlapping line may not go (it says whose film it is): the
        // reader's text goes, though it is more needed.
        {"a line that never gives way", {{{100, 20}, {100, 20, false}, {100, 20, false}, {100, 20, false}, {200, 0, false}},
                                         {{overFifthLine(), 12}}}, {100}},
        // An outline number that could be taken for another outline's where
        // it stands: no line goes to keep it there; it goes itself.
        {"a number standing as near another outline", {{{100, 0}, {100, 2}, {100, 4}, {100, 6}, {200, 8}, {100, 10}},
                                                       {{overFifthLine(), 12, QRectF(), false}}}, {100}},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.film.leftOff(), c.leftOff);
    }
}

// A reader's text that cannot move, over the end of line 5: line 1 goes to
// move line 5 clear, then line 2 to move line 6 (now under the text) clear;
// then the text itself is the least needed and goes. Lines 1 and 2 covered
// nothing then: both come back.
TEST(FilmTextsLeftOff, WhatWentAndNowFitsComesBack)
{
    Film film{{{100, 0}, {100, 2}, {100, 4}, {100, 6}, {200, 8}, {200, 20}, {200, 22}}, {{overFifthLine(), 3}}};
    EXPECT_EQ(film.leftOff(), std::set<int>{100});
}

TEST(FilmTextsLeftOff, OnlyTextsThatNeverGiveWayOverlapping)
{
    // Nothing may go: the overlap stays and the solver ends.
    Film film{{{200, 0, false}}, {}};
    film.readers.push_back({QRectF(150, 10, 20, 20), 0});
    std::vector<FilmTextItem> items = film.items();
    items[1].mayGiveWay = false;
    const std::vector<bool> off = FilmTextsLeftOff(
        items, [&film](const std::vector<bool> &o) { return film.place(o); },
        [](const PlacedFilmText &, const std::vector<PlacedFilmText> &) { return false; });
    EXPECT_EQ(off, std::vector<bool>({false, false}));
}
