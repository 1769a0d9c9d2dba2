#include "FilmTextLayout.h"

#include "FilmAnnotationLayout.h"
#include "FilmTextSolver.h"
#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "MeasurementLabels.h"
#include "OutlineProximity.h"
#include "ViewerImage.h"

#include <QFontMetricsF>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <set>

namespace viewer {

namespace {

using Lines = std::array<bool, AnnotationLabel::Count + 1>;

// The keys of the texts: an annotation line by its place, a reader's text
// past them by its place among the reader's texts.
constexpr int kFirstReaderKey = 100;

// Grows the reader's own texts of `copy` (notes, outline numbers) that would
// be smaller than the least size on film, a pixel of a picture of `printed`
// pixels covering `millimetresPerPixel`. They grow from where they are
// anchored.
void growReaderTexts(ViewerImage &copy, QSize printed, double millimetresPerPixel)
{
    // A whole pixel size whose capitals are drawn at least the least height.
    const double least = LeastFilmFontSize(millimetresPerPixel);
    const double zoom = copy.GeometryForCell(printed).zoom();
    for (const auto &label : copy.Labels()) {
        if (label->LabelType() != LabelKind::Text || label->Tag() == AnnotationTag())
            continue;
        // A text tied to the image is sized in image pixels and drawn at
        // that size times the zoom, rounded to a whole pixel size: compared
        // as drawn.
        const double scale = label->ImageTied() && zoom > 0.0 ? zoom : 1.0;
        if (LabelPainter::TextFont(label->FontSize() * scale).pixelSize() < least)
            label->SetFontSize(least / scale);
    }
}

// The texts of a film copy and how they are placed for a set of items left
// off: what FilmTextsLeftOff works on.
class FilmCopyTexts
{
public:
    FilmCopyTexts(ViewerImage &copy, ImageAnnotationsBinding &binding, QSize shown, QSize printed,
                  double millimetresPerPixel)
        : m_shown(shown), m_printed(printed), m_millimetres(millimetresPerPixel),
          m_geometry(copy.GeometryForCell(printed)), m_picture(QPointF(0, 0), QSizeF(printed))
    {
        for (int which = 1; which <= AnnotationLabel::Count; ++which) {
            m_lines[size_t(which)] = binding.Label(which);
            const auto &label = m_lines[size_t(which)];
            m_visible[size_t(which)] = label && label->Visible();
            m_showsNothing[size_t(which)] = !label || !label->Visible() || label->Text().isEmpty();
            if (which != AnnotationLabel::Ruler && !m_showsNothing[size_t(which)]) {
                m_itemOfLine[size_t(which)] = int(m_items.size());
                m_items.push_back(FilmTextItem{FilmNeedOfLine(which), 0, FilmLineMayGiveWay(which)});
                m_lineOfItem.push_back(which);
                m_noteOfItem.push_back(nullptr);
            }
        }
        // The outline numbers, each with the measurement line that names it
        // ("(n) ..."); one whose line is not there is not printed.
        std::set<const ViewerLabel *> numbers;
        for (const auto &label : copy.Labels()) {
            if (!IsMeasurement(*label))
                continue;
            const auto number = NumberLabelOf(copy, *label);
            if (!number)
                continue;
            numbers.insert(number.get());
            const QString named = QLatin1Char('(') + number->Text().trimmed() + QLatin1Char(')');
            int line = 0;
            for (int which = AnnotationLabel::FirstMeasure; which <= AnnotationLabel::LastMeasure && line == 0; ++which)
                if (!m_showsNothing[size_t(which)] && m_lines[size_t(which)]->Text().startsWith(named))
                    line = which;
            if (number->Visible() && !number->Text().isEmpty() && line != 0)
                m_readers.push_back({number, m_itemOfLine[size_t(line)], label});
            else
                number->SetVisible(false);
        }
        for (const auto &label : copy.Labels())
            if (label->Visible() && IsOutlineGraphic(*label))
                m_graphics.push_back(label);
        // The notes: the reader's other texts; of two the later gives way first.
        int order = 0;
        for (const auto &label : copy.Labels())
            if (label->LabelType() == LabelKind::Text && label->Tag() != AnnotationTag() && label->Visible() &&
                !label->Text().isEmpty() && !numbers.count(label.get())) {
                m_readers.push_back({label, int(m_items.size()), nullptr});
                m_items.push_back(FilmTextItem{FilmNeedOfNote(), --order, true});
                m_lineOfItem.push_back(0);
                m_noteOfItem.push_back(label);
            }
    }

    const std::vector<FilmTextItem> &items() const { return m_items; }

    // Places every text with the items `off` left off.
    std::vector<PlacedFilmText> place(const std::vector<bool> &off)
    {
        Lines leftOff{};
        for (size_t item = 0; item < m_items.size(); ++item)
            if (m_lineOfItem[item] != 0)
                leftOff[size_t(m_lineOfItem[item])] = off[item];
        const FilmAnnotationLayout layout =
            LayOutFilmAnnotations(m_shown, m_printed, m_millimetres, m_showsNothing, leftOff);
        m_margin = layout.margin;
        m_crowded = layout.crowded;
        for (int which = 1; which <= AnnotationLabel::Count; ++which)
            if (const auto &label = m_lines[size_t(which)]) {
                label->SetVisible(m_visible[size_t(which)]);
                PlaceFilmAnnotationLabel(*label, which, m_printed, layout);
            }
        for (size_t item = 0; item < m_items.size(); ++item)
            if (m_noteOfItem[item])
                m_noteOfItem[item]->SetVisible(!off[item]);

        std::vector<PlacedFilmText> placed;
        for (size_t item = 0; item < m_items.size(); ++item) {
            const int which = m_lineOfItem[item];
            if (which != 0 && printedLine(which))
                placed.push_back({which, int(item), which < AnnotationLabel::Window ? 0 : 1, false,
                                  LabelPainter::Bounds(*m_lines[size_t(which)], m_geometry, m_picture)});
        }
        for (size_t reader = 0; reader < m_readers.size(); ++reader) {
            const auto &label = m_readers[reader].label;
            const int item = m_readers[reader].item;
            const ViewerLabel *outline = m_readers[reader].outline.get();
            const int line = m_lineOfItem[size_t(item)];
            if (line != 0)   // an outline number goes with its line
                label->SetVisible(printedLine(line));
            if (label->Visible())
                placed.push_back({kFirstReaderKey + int(reader), item, -1, true, readerBox(*label),
                                  !outline || namesPlainly(*label, *outline)});
        }
        m_placed = placed;
        return placed;
    }

    // Moves the reader's text of `text` up or down to the nearest place,
    // within three of its heights, where it covers no other text of `placed`
    // and stays whole on the picture; where there is none, so half its height
    // past the end or before the start of a text it covers, the nearest
    // first, so that it stays near what it names; where there is none either, so
    // against one side of the picture (a text that would be cut at the
    // picture's side fits there); false when there is none at all. An outline
    // number moves only where it plainly names its own outline
    // (NamesItsOutlinePlainly), half its height clear of the texts beside it:
    // a number far from its outline, or as near another, would pair the other
    // outline with its measurement line. Where it cannot, it goes with its
    // line in the least needed order (FilmTextsLeftOff).
    bool moveAside(const PlacedFilmText &text, const std::vector<PlacedFilmText> &placed)
    {
        const size_t reader = size_t(text.key - kFirstReaderKey);
        if (reader >= m_readers.size() || m_moves[reader]++ >= kMostMoves)
            return false;
        ViewerLabel &label = *m_readers[reader].label;
        const ViewerLabel *outline = m_readers[reader].outline.get();
        const QRectF box = readerBox(label);
        const double left = label.Left(), top = label.Top();
        const auto moveBy = [&](double dx, double dy) {
            if (label.ImageTied()) {
                const QPointF anchor = m_geometry.imageToCell(QPointF(left, top));
                const QPointF moved = m_geometry.cellToImage(anchor + QPointF(dx, dy));
                label.SetLeft(moved.x());
                label.SetTop(moved.y());
            } else {
                label.SetLeft(left + dx);
                label.SetTop(top + dy);
            }
        };
        const auto freeHere = [&] {
            const QRectF at = readerBox(label);
            if (at.top() < 0.0 || at.bottom() > m_picture.bottom() || at.left() < 0.0 ||
                at.right() > m_picture.right() || LabelPainter::ShownText(label, m_geometry, m_picture) != label.Text())
                return false;
            if (outline && !namesPlainly(label, *outline))
                return false;
            // A number keeps half its height from the texts beside it, so that
            // it does not read as part of one.
            const double aside = outline ? box.height() / 2.0 : 0.0;
            for (const PlacedFilmText &other : placed)
                if (other.key != text.key && other.box.intersects(at.adjusted(-aside, 0.0, aside, 0.0)))
                    return false;
            return true;
        };
        // Its whole width, and the room the texts keep from the sides.
        const double pixels = label.ImageTied() ? label.FontSize() * m_geometry.zoom() : label.FontSize();
        const double width = QFontMetricsF(LabelPainter::TextFont(pixels)).horizontalAdvance(label.Text()) + 2.0;
        // Half its height apart, so that it does not read as part of the
        // text beside it.
        const double apart = box.height() / 2.0;
        std::vector<double> past;
        for (const PlacedFilmText &other : placed)
            if (other.key != text.key && other.box.intersects(box)) {
                past.push_back(other.box.right() + apart - box.left());
                past.push_back(other.box.left() - apart - box.right());
            }
        std::sort(past.begin(), past.end(), [](double a, double b) { return std::abs(a) < std::abs(b); });
        std::vector<double> acrosses{0.0};
        acrosses.insert(acrosses.end(), past.begin(), past.end());
        acrosses.push_back(m_margin - box.left());
        acrosses.push_back(m_picture.right() - m_margin - width - box.left());
        // Up or down first; sideways only where that fails.
        const double step = box.height() / 4.0;
        for (const double dx : acrosses)
            for (int k = 0; k <= 12; ++k)
                for (const int sign : {1, -1}) {
                    if (k == 0 && (sign < 0 || dx == 0.0))
                        continue;
                    moveBy(dx, sign * k * step);
                    if (freeHere())
                        return true;
                }
        moveBy(0.0, 0.0);
        return false;
    }

    // Whether the lines that say whose film it is, as placed last, are all
    // printed whole on the picture, clear of every other text.
    bool identifies() const
    {
        if (m_crowded)
            return false;
        for (int which = 1; which <= AnnotationLabel::Count; ++which) {
            if (!isText(which) || FilmLineMayGiveWay(which) || m_showsNothing[size_t(which)])
                continue;
            const auto line = std::find_if(m_placed.begin(), m_placed.end(),
                                           [which](const PlacedFilmText &text) { return text.key == which; });
            if (line == m_placed.end() || !m_picture.contains(line->box))
                return false;
            for (const PlacedFilmText &other : m_placed)
                if (other.key != which && other.box.intersects(line->box))
                    return false;
        }
        return true;
    }

private:
    // How often a reader's text may move aside before it gives way.
    static constexpr int kMostMoves = 3;

    static bool isText(int which) { return which != AnnotationLabel::Ruler; }

    bool printedLine(int which) const
    {
        const auto &label = m_lines[size_t(which)];
        return label && label->Visible() && !label->Text().isEmpty();
    }

    // Whether outline number `label` stands where it plainly names `outline`.
    bool namesPlainly(const ViewerLabel &label, const ViewerLabel &outline) const
    {
        return NamesItsOutlinePlainly(LabelPainter::Bounds(label, m_geometry, m_picture), outline, m_graphics,
                                      m_geometry, m_picture);
    }

    // A reader's text's box, with a pixel of room all round for its shadow
    // and the shading of its edges.
    QRectF readerBox(const ViewerLabel &label) const
    {
        return LabelPainter::Bounds(label, m_geometry, m_picture).adjusted(-1, -1, 1, 1);
    }

    QSize m_shown, m_printed;
    double m_millimetres;
    DisplayGeometry m_geometry;
    QRectF m_picture;
    std::array<std::shared_ptr<ViewerLabel>, AnnotationLabel::Count + 1> m_lines;
    Lines m_visible{}, m_showsNothing{};
    std::array<int, AnnotationLabel::Count + 1> m_itemOfLine{};
    std::vector<FilmTextItem> m_items;
    std::vector<int> m_lineOfItem;                          // by item, 0 for a note
    std::vector<std::shared_ptr<ViewerLabel>> m_noteOfItem;   // by item, null for a line
    // A reader's text: an outline number (with the outline it names) or a note.
    struct ReaderText
    {
        std::shared_ptr<ViewerLabel> label;
        int item = -1;
        std::shared_ptr<ViewerLabel> outline;   // null for a note
    };
    std::vector<ReaderText> m_readers;
    std::vector<std::shared_ptr<ViewerLabel>> m_graphics;   // the outlines and lines shown
    std::map<size_t, int> m_moves;   // by reader's text
    std::vector<PlacedFilmText> m_placed;   // as placed last
    double m_margin = LabelPainter::kTextMargin;   // the lines' room from the picture's sides
    bool m_crowded = false;
};

} // namespace

bool LayOutTextsForFilm(ViewerImage &copy, QSize shown, QSize printed, double millimetresPerPixel)
{
    growReaderTexts(copy, printed, millimetresPerPixel);
    ImageAnnotationsBinding *binding = ImageAnnotationsBinding::Of(copy);
    if (!binding)
        return true;
    if (const auto zoom = binding->Label(AnnotationLabel::Zoom))
        zoom->SetText(ZoomLabelText(ShownZoom(copy, printed)));
    FilmCopyTexts texts(copy, *binding, shown, printed, millimetresPerPixel);
    FilmTextsLeftOff(
        texts.items(), [&texts](const std::vector<bool> &off) { return texts.place(off); },
        [&texts](const PlacedFilmText &text, const std::vector<PlacedFilmText> &placed) {
            return texts.moveAside(text, placed);
        });
    return texts.identifies();
}

} // namespace viewer
