#include "PrintPictures.h"

#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "MeasurementLabels.h"
#include "ViewerImage.h"

#include <QFontMetricsF>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace viewer {

namespace {

// The largest enlargement of a cell for film: beyond this the picture only
// grows, it gains no detail.
constexpr double kLargestEnlargement = 8.0;

QImage grey(const QImage &picture)
{
    return picture.convertToFormat(QImage::Format_Grayscale8);
}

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

using Lines = std::array<bool, AnnotationLabel::Count + 1>;

// A text of a film that is printed or left off as one: an annotation line
// (a measurement line with the outline numbers that name it) or a reader's
// note.
struct FilmItem
{
    int line = 0;   // 1 to 17, 0 for a note
    std::shared_ptr<ViewerLabel> note;
    int need = 0;   // FilmNeedOfLine, FilmNeedOfNote
    int order = 0;  // among items of one need: the lower goes first
};

// A printed text's box (a reader's text with a pixel of room all round, for
// its shadow and the shading of its edges) and its item.
struct FilmBox
{
    QRectF box;
    int item = -1;
    int line = 0;                          // the annotation line it is, 0 for a reader's text
    std::shared_ptr<ViewerLabel> reader;   // the reader's text it is
};

// Where the texts of a film copy cover one another.
struct Collisions
{
    std::vector<FilmBox> boxes;   // every printed text
    std::vector<int> items;       // the items taking part, by their place
    std::vector<int> lines;       // the annotation lines taking part
    std::vector<std::shared_ptr<ViewerLabel>> readers;   // the reader's texts taking part
};

// Lays the reader's texts and the annotation lines of a film copy out
// together: the lines as LayOutFilmAnnotations places them, the reader's
// texts where they are anchored, an outline number only with the
// measurement line that names it. Where texts would cover one another, the
// least needed text gives way (FilmNeedOfLine): one of those that overlap, or
// a line whose going closes the lines up (Run), one at a time until nothing
// overlaps. Deterministic: the same copy gives the same film.
class FilmTextLayout
{
public:
    FilmTextLayout(ViewerImage &copy, ImageAnnotationsBinding &binding, QSize shown, QSize printed,
                   double millimetresPerPixel)
        : m_shown(shown), m_printed(printed), m_millimetres(millimetresPerPixel),
          m_geometry(copy.GeometryForCell(printed)), m_picture(QPointF(0, 0), QSizeF(printed))
    {
        for (int which = 1; which <= AnnotationLabel::Count; ++which) {
            m_lines[size_t(which)] = binding.Label(which);
            const auto &label = m_lines[size_t(which)];
            m_visible[size_t(which)] = label && label->Visible();
            m_showsNothing[size_t(which)] = !label || !label->Visible() || label->Text().isEmpty();
            if (which != AnnotationLabel::Ruler && !m_showsNothing[size_t(which)])
                m_items.push_back(FilmItem{which, nullptr, FilmNeedOfLine(which), 0});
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
                m_numbers.push_back({number, line});
            else
                number->SetVisible(false);
        }
        // The notes: the reader's other texts; of two the later gives way first.
        int order = 0;
        for (const auto &label : copy.Labels())
            if (label->LabelType() == LabelKind::Text && label->Tag() != AnnotationTag() && label->Visible() &&
                !label->Text().isEmpty() && !numbers.count(label.get()))
                m_items.push_back(FilmItem{0, label, FilmNeedOfNote(), --order});
    }

    void Run()
    {
        std::vector<bool> off(m_items.size(), false);
        for (;;) {
            const Collisions now = place(off);
            if (now.items.empty())
                return;
            // Who may give way: the texts that overlap; the lines whose going
            // moves an overlapping line (those above it in the top group,
            // which stacks from the picture's top; any of the bottom group,
            // which stacks from a base that moves with its height); and,
            // before a measurement line goes, every line less needed than it.
            std::vector<int> candidates = now.items;
            for (size_t item = 0; item < m_items.size(); ++item) {
                const int line = m_items[item].line;
                if (off[item] || line == 0 || !printedLine(line))
                    continue;
                for (const int overlapping : now.lines)
                    if (groupOf(line) == groupOf(overlapping) && (groupOf(line) == 1 || line < overlapping))
                        candidates.push_back(int(item));
                if (line < AnnotationLabel::FirstMeasure)
                    for (const int overlapping : now.items)
                        if (m_items[size_t(overlapping)].line >= AnnotationLabel::FirstMeasure &&
                            m_items[item].need < m_items[size_t(overlapping)].need)
                            candidates.push_back(int(item));
            }
            const auto lessNeeded = [this](int a, int b) {
                const FilmItem &x = m_items[size_t(a)], &y = m_items[size_t(b)];
                return std::tie(x.need, x.order, x.line) < std::tie(y.need, y.order, y.line);
            };
            const int chosen = *std::min_element(candidates.begin(), candidates.end(), lessNeeded);
            // A reader's text moves aside a little, if it can, before it
            // gives way.
            bool moved = false;
            for (const auto &reader : now.readers)
                if (!moved && itemOf(*reader) == chosen)
                    moved = moveAside(*reader, now);
            if (!moved)
                off[size_t(chosen)] = true;
        }
    }

private:
    // How often a reader's text may move aside before it gives way.
    static constexpr int kMostMoves = 3;

    static int groupOf(int line) { return line < AnnotationLabel::Window ? 0 : 1; }

    // The item of a reader's text.
    int itemOf(const ViewerLabel &label) const
    {
        for (size_t item = 0; item < m_items.size(); ++item)
            if (m_items[item].note.get() == &label)
                return int(item);
        for (const auto &[number, line] : m_numbers)
            if (number.get() == &label)
                for (size_t item = 0; item < m_items.size(); ++item)
                    if (m_items[item].line == line)
                        return int(item);
        return -1;
    }

    bool printedLine(int which) const
    {
        const auto &label = m_lines[size_t(which)];
        return label && label->Visible() && !label->Text().isEmpty();
    }

    QRectF readerBox(const ViewerLabel &label) const
    {
        return LabelPainter::Bounds(label, m_geometry, m_picture).adjusted(-1, -1, 1, 1);
    }

    // Moves the reader's text `label` up or down to the nearest place,
    // within three of its heights, where it covers no other text of `now`
    // and stays whole on the picture; where there is none, so against one
    // side of the picture (a text that would be cut at the picture's side
    // fits there); false when there is none either.
    bool moveAside(ViewerLabel &label, const Collisions &now)
    {
        if (m_moves[label.Id()]++ >= kMostMoves)
            return false;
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
            for (const FilmBox &other : now.boxes)
                if (other.reader.get() != &label && other.box.intersects(at))
                    return false;
            return true;
        };
        // Its whole width, and the room the texts keep from the sides.
        const double pixels = label.ImageTied() ? label.FontSize() * m_geometry.zoom() : label.FontSize();
        const double width = QFontMetricsF(LabelPainter::TextFont(pixels)).horizontalAdvance(label.Text()) + 2.0;
        const double margin = m_margin;
        const double acrosses[] = {0.0, margin - box.left(), m_picture.right() - margin - width - box.left()};
        // Up or down first; against a side only where that fails.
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

    // Places every text with the items `off` left off; where they overlap.
    Collisions place(const std::vector<bool> &off)
    {
        Lines leftOff{};
        for (size_t item = 0; item < m_items.size(); ++item)
            if (m_items[item].line != 0)
                leftOff[size_t(m_items[item].line)] = off[item];
        const FilmAnnotationLayout layout =
            LayOutFilmAnnotations(m_shown, m_printed, m_millimetres, m_showsNothing, leftOff);
        m_margin = layout.margin;
        for (int which = 1; which <= AnnotationLabel::Count; ++which)
            if (const auto &label = m_lines[size_t(which)]) {
                label->SetVisible(m_visible[size_t(which)]);
                PlaceFilmAnnotationLabel(*label, which, m_printed, layout);
            }
        for (const auto &[number, line] : m_numbers)
            number->SetVisible(printedLine(line));
        for (size_t item = 0; item < m_items.size(); ++item)
            if (m_items[item].note)
                m_items[item].note->SetVisible(!off[item]);

        Collisions found;
        std::vector<FilmBox> &boxes = found.boxes;
        const auto itemOfLine = [this](int line) {
            for (size_t item = 0; item < m_items.size(); ++item)
                if (m_items[item].line == line)
                    return int(item);
            return -1;
        };
        for (size_t item = 0; item < m_items.size(); ++item) {
            const FilmItem &it = m_items[item];
            if (it.note && it.note->Visible())
                boxes.push_back({readerBox(*it.note), int(item), 0, it.note});
            else if (it.line != 0 && printedLine(it.line))
                boxes.push_back({LabelPainter::Bounds(*m_lines[size_t(it.line)], m_geometry, m_picture), int(item),
                                 it.line, nullptr});
        }
        for (const auto &[number, line] : m_numbers)
            if (number->Visible())
                boxes.push_back({readerBox(*number), itemOfLine(line), 0, number});
        for (size_t a = 0; a < boxes.size(); ++a)
            for (size_t b = a + 1; b < boxes.size(); ++b) {
                if (!boxes[a].box.intersects(boxes[b].box))
                    continue;
                for (const FilmBox *box : {&boxes[a], &boxes[b]}) {
                    found.items.push_back(box->item);
                    if (box->line != 0)
                        found.lines.push_back(box->line);
                    if (box->reader)
                        found.readers.push_back(box->reader);
                }
            }
        return found;
    }

    QSize m_shown, m_printed;
    double m_millimetres;
    DisplayGeometry m_geometry;
    QRectF m_picture;
    std::array<std::shared_ptr<ViewerLabel>, AnnotationLabel::Count + 1> m_lines;
    Lines m_visible{}, m_showsNothing{};
    std::vector<FilmItem> m_items;
    std::vector<std::pair<std::shared_ptr<ViewerLabel>, int>> m_numbers;   // with the line naming each
    std::map<quint64, int> m_moves;   // by reader's text
    double m_margin = LabelPainter::kTextMargin;   // the lines' room from the picture's sides
};

// Lays the on-image texts of `copy` (bound to it) out for a picture of
// `printed` pixels, a pixel of which covers `millimetresPerPixel` on film:
// the reader's texts grown to the least size there, and laid out with the
// annotation lines so that no text covers another.
void layOutForFilm(ViewerImage &copy, QSize shown, QSize printed, double millimetresPerPixel)
{
    growReaderTexts(copy, printed, millimetresPerPixel);
    ImageAnnotationsBinding *binding = ImageAnnotationsBinding::Of(copy);
    if (!binding)
        return;
    if (const auto zoom = binding->Label(AnnotationLabel::Zoom))
        zoom->SetText(ZoomLabelText(ShownZoom(copy, printed)));
    FilmTextLayout(copy, *binding, shown, printed, millimetresPerPixel).Run();
}

} // namespace

std::shared_ptr<ViewerImage> CellCopyForPrint(const ViewerImage &image, QSize shown, QSize printed,
                                              double millimetresPerPixel)
{
    const std::shared_ptr<ViewerImage> copy = image.DisplayCopy();
    if (!copy->FitToCell() && !shown.isEmpty()) {
        const double factor = double(printed.width()) / shown.width();
        copy->SetZoom(copy->Zoom() * factor);
        copy->SetScrollX(copy->ScrollX() * factor);
        copy->SetScrollY(copy->ScrollY() * factor);
    }
    // The on-image texts are placed in cell pixels: placed anew for film.
    layOutForFilm(*copy, shown, printed, millimetresPerPixel);
    return copy;
}

std::vector<FilmCell> ScreenCellsForPrint(const DicomViewer &viewer, const FilmSheet &sheet)
{
    std::vector<FilmCell> cells;
    const int first = viewer.CurrentIndex();
    if (first < 1)
        return cells;
    const int last = std::min(viewer.ImageCount(), first + viewer.CellCount() - 1);
    for (int position = first; position <= last; ++position) {
        const std::shared_ptr<ViewerImage> image = viewer.Image(position);
        image->WaitForPixels();
        QSize shown = viewer.ImageRect(position).size();
        if (shown.isEmpty())
            shown = viewer.CellRectAt(position - first).size();
        if (shown.isEmpty())
            shown = QSize(std::max(1, image->Columns()), std::max(1, image->Rows()));
        const double zoom = image->FitToCell() ? image->FittedZoom() : image->ActualZoom();
        const double factor = zoom > 0.0 ? std::clamp(1.0 / zoom, 1.0, kLargestEnlargement) : 1.0;
        const QSize printed(std::max(1, int(std::lround(shown.width() * factor))),
                            std::max(1, int(std::lround(shown.height() * factor))));
        const double millimetres = MillimetresPerPixel(sheet, viewer.Columns(), viewer.Rows(), printed);
        cells.push_back(FilmCell{CellCopyForPrint(*image, shown, printed, millimetres), printed});
    }
    return cells;
}

FilmPictures ScreenForPrint(const DicomViewer &viewer, const FilmSheet &sheet)
{
    FilmPictures film;
    film.displayFormat = StandardDisplayFormat(viewer.Columns(), viewer.Rows());
    // The copies are made first; their pictures, the costly part, side by
    // side. Each picture renders its rows in bands on the global pool and
    // waits for them: the pictures go on a pool of their own, or as many
    // pictures as the global pool has threads would take them all and wait
    // for bands that never start.
    QThreadPool pictures;
    film.pictures = QtConcurrent::blockingMapped<std::vector<QImage>>(
        &pictures, ScreenCellsForPrint(viewer, sheet),
        [](const FilmCell &cell) { return grey(cell.copy->RenderAsShown(cell.printed, true)); });
    return film;
}

std::shared_ptr<ViewerImage> PrintCopyOf(const ViewerImage &image, const FilmSheet &sheet)
{
    // The texts keep the size they have to the image on screen.
    const QSize shown = image.Viewer() && !image.CellSize().isEmpty() ? image.CellSize() : QSize();
    std::shared_ptr<ViewerImage> copy = image.DisplayCopy();
    copy->WaitForPixels();
    // Only the print set of texts goes on film, laid out for the whole image.
    while (copy->Labels().Count() > 0)
        copy->Labels().Remove(copy->Labels().Count());
    delete ImageAnnotationsBinding::Of(*copy);
    copy->SetFlipState(0);
    copy->SetRotateState(0);
    copy->SetFitToCell(true);
    const QSize size(std::max(1, image.Columns()), std::max(1, image.Rows()));
    CreateImageAnnotations(*copy, true, size);
    layOutForFilm(*copy, shown.isEmpty() ? size : shown, size, MillimetresPerPixel(sheet, 1, 1, size));
    copy->SetLabelsVisible(true);
    return copy;
}

FilmPictures ImageForPrint(const ViewerImage &image, const FilmSheet &sheet)
{
    const std::shared_ptr<ViewerImage> copy = PrintCopyOf(image, sheet);
    const QSize size(std::max(1, image.Columns()), std::max(1, image.Rows()));
    return FilmPictures{StandardDisplayFormat(1, 1), {grey(copy->RenderAsShown(size, true))}};
}

} // namespace viewer
