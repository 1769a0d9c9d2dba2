#include "FilmAnnotationLayout.h"

#include "LabelPainter.h"
#include "ViewerLabel.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace viewer {

namespace {

// The height of a line of text against its font size, the least room
// between the two groups at the design sizes, and how close the lines may
// come (against the design steps) when a picture is too low for them.
constexpr double kLineHeight = 1.2;
constexpr double kGroupGap = 6.0;
constexpr double kTightestPitch = 0.75;

// The lines that may be left off a film too small for them all, in the
// order they go, after those that show nothing: the clinic's and the
// device's lines first, then the zoom, the window and the birth date, then
// the reader's measurement lines.
constexpr int kLeftOffFirst[] = {
    AnnotationLabel::InstitutionAddress, AnnotationLabel::Operator,    AnnotationLabel::Model,
    AnnotationLabel::Institution,        AnnotationLabel::Acquisition, AnnotationLabel::Zoom,
    AnnotationLabel::Window,             AnnotationLabel::BirthDate,   AnnotationLabel::FirstMeasure,
    AnnotationLabel::FirstMeasure + 1,   AnnotationLabel::LastMeasure};
// The lines that say whose film it is and what it shows: never left off, a
// film without them must not leave the workstation. The most needed last.
constexpr int kNeverLeftOff[] = {AnnotationLabel::ExamDate, AnnotationLabel::PatientId, AnnotationLabel::PatientName,
                                 AnnotationLabel::ViewPosition, AnnotationLabel::Laterality};

using Lines = std::array<bool, AnnotationLabel::Count + 1>;

bool isText(int which)
{
    return which >= 1 && which <= AnnotationLabel::Count && which != AnnotationLabel::Ruler;
}

// The font size of line `which` at the design sizes, its large letters (the
// side and the view) `emphasis` of their size but never below the other
// lines'.
double designFont(int which, double emphasis)
{
    const double font = AnnotationFontSize(which);
    if (which != AnnotationLabel::Laterality && which != AnnotationLabel::ViewPosition)
        return font;
    return std::max(AnnotationFontSize(AnnotationLabel::PatientName), font * emphasis);
}

// The design step down to line `which` from the line above it, `aboveFont`
// high: one step (30) under a line of the design font, growing with a
// larger line above (three steps under the laterality's large letter), and
// one and a half steps between the system lines and the measurement lines.
double designStep(int which, double aboveFont)
{
    const double step = AnnotationTop(AnnotationLabel::InstitutionAddress, 0) - AnnotationTop(AnnotationLabel::Institution, 0);
    if (which >= AnnotationLabel::Window)
        return which == AnnotationLabel::Window ? step
                                                : AnnotationTop(which, 0) - AnnotationTop(which == AnnotationLabel::FirstMeasure ? AnnotationLabel::Model : which - 1, 0);
    return step * std::max(1.0, aboveFont / AnnotationFontSize(AnnotationLabel::Institution));
}

// Stacks the kept lines at `pitch` (the design steps scaled), each one step
// below the kept line above it: the top group from the picture's top, the
// bottom group from its base (tops relative to it). Gives the foot of the top
// group and the extent of the bottom group.
void stack(const Lines &kept, double pitch, double fontScale, FilmAnnotationLayout &layout, double &topFoot,
           double &bottomExtent)
{
    const double emphasis = layout.emphasis;
    const auto lineHeight = [&](int which) { return kLineHeight * designFont(which, emphasis) * fontScale; };
    const double start = AnnotationTop(AnnotationLabel::Institution, 0) - designStep(AnnotationLabel::Institution, 0.0);
    double top = start * pitch;
    double above = 0.0;
    topFoot = top;
    for (int which = AnnotationLabel::Institution; which <= AnnotationLabel::Zoom; ++which) {
        if (!kept[size_t(which)])
            continue;
        top += designStep(which, above) * pitch;
        layout.tops[size_t(which)] = int(std::nearbyint(top));
        above = designFont(which, emphasis);
        topFoot = top + lineHeight(which);
    }
    top = 0.0;
    bottomExtent = 0.0;
    for (int which = AnnotationLabel::Window; which <= AnnotationLabel::LastMeasure; ++which) {
        if (which == AnnotationLabel::Ruler || !kept[size_t(which)])
            continue;
        top += designStep(which, 0.0) * pitch;
        layout.tops[size_t(which)] = int(std::nearbyint(top));
        bottomExtent = top + lineHeight(which);
    }
}

} // namespace

int FilmNeedOfLine(int which)
{
    // Two apart, so that the notes fit between.
    const auto given = std::find(std::begin(kLeftOffFirst), std::end(kLeftOffFirst), which);
    if (given != std::end(kLeftOffFirst))
        return 2 * int(given - std::begin(kLeftOffFirst));
    const auto kept = std::find(std::begin(kNeverLeftOff), std::end(kNeverLeftOff), which);
    if (kept != std::end(kNeverLeftOff))
        return 2 * int(std::size(kLeftOffFirst) + (kept - std::begin(kNeverLeftOff)));
    return -1;
}

bool FilmLineMayGiveWay(int which)
{
    return std::find(std::begin(kLeftOffFirst), std::end(kLeftOffFirst), which) != std::end(kLeftOffFirst);
}

int FilmNeedOfNote()
{
    return FilmNeedOfLine(AnnotationLabel::ExamDate) - 1;
}

double LeastFilmFontSize(double millimetresPerPixel)
{
    if (!(millimetresPerPixel > 0.0))
        return 0.0;
    return LabelPainter::LeastFontSizeForCapitals(kLeastFilmTextMillimetres / millimetresPerPixel);
}

FilmAnnotationLayout LayOutFilmAnnotations(QSize shown, QSize printed, double millimetresPerPixel,
                                           const Lines &showsNothing, const Lines &leftOff)
{
    FilmAnnotationLayout layout;
    const int height = std::max(0, printed.height());
    if (height == 0)
        return layout;
    const double asOnScreen =
        shown.height() > 0 ? AnnotationScale(shown) * height / shown.height() : AnnotationScale(printed);
    // The smallest texts are the measurement lines.
    const double readable =
        LeastFilmFontSize(millimetresPerPixel) / AnnotationFontSize(AnnotationLabel::FirstMeasure);
    const double scale = std::max(asOnScreen, readable);
    layout.fontScale = scale;

    const double gap = kGroupGap * scale;
    // Whether the kept lines fit at `pitch`; the layout's tops and the
    // bottom group's base are set for them either way.
    int bottom = 0;
    const auto fits = [&](const Lines &kept, double pitch) {
        double topFoot = 0.0, bottomExtent = 0.0;
        stack(kept, pitch, scale, layout, topFoot, bottomExtent);
        const int lowest = height - int(std::ceil(bottomExtent));
        bottom = std::min(PlacementForCell(printed).bottom, lowest);
        if (topFoot + gap > bottom)
            bottom = lowest;
        return topFoot + gap <= bottom;
    };

    Lines kept;
    for (size_t which = 0; which < kept.size(); ++which)
        kept[which] = !leftOff[which];
    double pitch = scale;
    if (!fits(kept, pitch)) {
        // Closer, as far as the design's proportions allow.
        const double tightest = kTightestPitch * scale;
        while (pitch > tightest && !fits(kept, pitch))
            pitch = std::max(tightest, pitch * 0.97);
        // Then without the lines that show nothing, and without the least
        // needed of those that may go.
        for (const auto &lines : {std::span<const int>(kLeftOffFirst), std::span<const int>(kNeverLeftOff)})
            for (const int line : lines)
                if (showsNothing[size_t(line)] && !fits(kept, pitch))
                    kept[size_t(line)] = false;
        for (const int line : kLeftOffFirst)
            if (!fits(kept, pitch))
                kept[size_t(line)] = false;
        // A line that went before a later one made the room it lacked comes
        // back, the most needed first: a measurement line too long for the
        // picture takes no birth date with it.
        for (auto line = std::rbegin(kLeftOffFirst); line != std::rend(kLeftOffFirst); ++line) {
            const size_t which = size_t(*line);
            if (kept[which] || leftOff[which] || showsNothing[which])
                continue;
            kept[which] = true;
            kept[which] = fits(kept, pitch);
        }
        // Then with the side's and the view's large letters smaller, down
        // to the size of the other lines.
        const double plain = designFont(AnnotationLabel::Laterality, 0.0) / AnnotationFontSize(AnnotationLabel::Laterality);
        while (layout.emphasis > plain && !fits(kept, pitch))
            layout.emphasis = std::max(plain, layout.emphasis * 0.97);
        layout.crowded = !fits(kept, pitch);
    }
    for (int which = 1; which <= AnnotationLabel::Count; ++which) {
        if (!isText(which)) {
            layout.tops[size_t(which)] = AnnotationTop(which, 0);
            continue;
        }
        layout.left[size_t(which)] = !kept[size_t(which)];
        if (which >= AnnotationLabel::Window)
            layout.tops[size_t(which)] += bottom;
    }

    // The texts keep their distance from the side as the picture grows, and
    // as they grow.
    const double wider = shown.width() > 0 ? double(printed.width()) / shown.width() : 1.0;
    layout.margin = LabelPainter::kTextMargin * std::max({1.0, wider, scale});
    return layout;
}

void PlaceFilmAnnotationLabel(ViewerLabel &label, int which, QSize printed, const FilmAnnotationLayout &layout)
{
    if (which < 1 || which > AnnotationLabel::Count)
        return;
    label.SetTop(layout.tops[size_t(which)]);
    if (which == AnnotationLabel::Ruler) {
        label.SetWidth(std::max(0, printed.width()));
        return;
    }
    label.SetFontSize(designFont(which, layout.emphasis) * layout.fontScale);
    label.SetLeft(std::max(0.0, layout.margin - LabelPainter::kTextMargin));
    if (layout.left[size_t(which)])
        label.SetVisible(false);
}

} // namespace viewer
