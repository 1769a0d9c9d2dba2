#include "FilmAnnotationLayout.h"

#include "LabelPainter.h"
#include "ViewerLabel.h"

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// The height of a line of text against its font size, the least room
// between the two groups at the design sizes, and how close the lines may
// come (against the design steps) when a picture is too low for them.
constexpr double kLineHeight = 1.2;
constexpr double kGroupGap = 6.0;
constexpr double kTightestPitch = 0.75;

// The lines in the order they are left off a film too small for them all,
// after those that show nothing: the laterality and the view stay longest,
// then the patient's identity and the exam date, then the reader's notes
// (between the exam date and the measurement lines) and measurements.
constexpr int kLeftOffFirst[] = {
    AnnotationLabel::InstitutionAddress, AnnotationLabel::Operator,  AnnotationLabel::Model,
    AnnotationLabel::Institution,        AnnotationLabel::Acquisition, AnnotationLabel::Zoom,
    AnnotationLabel::Window,             AnnotationLabel::BirthDate, AnnotationLabel::FirstMeasure,
    AnnotationLabel::FirstMeasure + 1,   AnnotationLabel::LastMeasure, AnnotationLabel::ExamDate,
    AnnotationLabel::PatientId,          AnnotationLabel::PatientName, AnnotationLabel::ViewPosition,
    AnnotationLabel::Laterality};

using Lines = std::array<bool, AnnotationLabel::Count + 1>;

bool isText(int which)
{
    return which >= 1 && which <= AnnotationLabel::Count && which != AnnotationLabel::Ruler;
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
    const auto lineHeight = [fontScale](int which) { return kLineHeight * AnnotationFontSize(which) * fontScale; };
    const double start = AnnotationTop(AnnotationLabel::Institution, 0) - designStep(AnnotationLabel::Institution, 0.0);
    double top = start * pitch;
    double above = 0.0;
    topFoot = top;
    for (int which = AnnotationLabel::Institution; which <= AnnotationLabel::Zoom; ++which) {
        if (!kept[size_t(which)])
            continue;
        top += designStep(which, above) * pitch;
        layout.tops[size_t(which)] = int(std::nearbyint(top));
        above = AnnotationFontSize(which);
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
    const auto found = std::find(std::begin(kLeftOffFirst), std::end(kLeftOffFirst), which);
    return found == std::end(kLeftOffFirst) ? -1 : 2 * int(found - std::begin(kLeftOffFirst));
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
        // Then without the lines least needed.
        for (const bool onlyEmpty : {true, false})
            for (const int line : kLeftOffFirst)
                if (!fits(kept, pitch) && (!onlyEmpty || showsNothing[size_t(line)]))
                    kept[size_t(line)] = false;
        fits(kept, pitch);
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
    label.SetFontSize(AnnotationFontSize(which) * layout.fontScale);
    label.SetLeft(std::max(0.0, layout.margin - LabelPainter::kTextMargin));
    if (layout.left[size_t(which)])
        label.SetVisible(false);
}

} // namespace viewer
