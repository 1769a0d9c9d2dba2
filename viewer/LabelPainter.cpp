#include "LabelPainter.h"

#include "ColourValue.h"
#include "ViewerImage.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <map>

namespace viewer {

namespace {

double textPixels(const ViewerLabel &label, const DisplayGeometry &g)
{
    const double size = label.ImageTied() ? label.FontSize() * g.zoom() : label.FontSize();
    return std::max(1.0, size);
}

QFont fontFor(const ViewerLabel &label, const DisplayGeometry &g)
{
    return LabelPainter::TextFont(textPixels(label, g));
}

// The widest a text label may be drawn in `cell`: up to the cell's far side
// (less the margin for a text aligned to a side), from where it starts.
double roomFor(const ViewerLabel &label, const DisplayGeometry &g, const QRectF &cell)
{
    if (label.ImageTied())
        return cell.right() - LabelPainter::Map(label, QPointF(label.Left(), label.Top()), g, cell).x();
    if (label.Width() > 0.0)
        return std::min(label.Width(), cell.width() - label.Left());
    if (label.Alignment() == ViewerLabel::AlignCentre)
        return cell.width() - 2.0 * LabelPainter::kTextMargin - 2.0 * std::abs(label.Left());
    return cell.width() - 2.0 * (LabelPainter::kTextMargin + label.Left());
}

QRectF textBox(const ViewerLabel &label, const DisplayGeometry &g, const QRectF &cell, const QString &text,
               int &flags)
{
    const QSizeF size = LabelPainter::TextSize(text, textPixels(label, g));
    const double width = size.width(), height = size.height();
    flags = Qt::AlignTop | Qt::TextDontClip;
    if (label.ImageTied()) {
        const QPointF at = LabelPainter::Map(label, QPointF(label.Left(), label.Top()), g, cell);
        flags |= Qt::AlignLeft;
        return QRectF(at, QSizeF(width, height));
    }
    const double top = cell.top() + label.Top();
    if (label.Width() > 0.0) {
        flags |= label.Alignment() == ViewerLabel::AlignRight    ? Qt::AlignRight
                 : label.Alignment() == ViewerLabel::AlignCentre ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
        return QRectF(cell.left() + label.Left(), top, label.Width(), height);
    }
    switch (label.Alignment()) {
    case ViewerLabel::AlignRight:
        flags |= Qt::AlignRight;
        return QRectF(cell.right() - LabelPainter::kTextMargin - label.Left() - width, top, width, height);
    case ViewerLabel::AlignCentre:
        flags |= Qt::AlignHCenter;
        return QRectF(cell.center().x() + label.Left() - width / 2.0, top, width, height);
    default:
        flags |= Qt::AlignLeft;
        return QRectF(cell.left() + LabelPainter::kTextMargin + label.Left(), top, width, height);
    }
}

// The dashed frame of a marked (selected) label.
void paintMark(QPainter &painter, const ViewerLabel &label, const DisplayGeometry &g, const QRectF &cell)
{
    if (label.Mark() == 0)
        return;
    QPen mark(colourOf(label.MarkColour()), 1, Qt::DashLine);
    mark.setCosmetic(true);
    painter.setPen(mark);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(LabelPainter::Bounds(label, g, cell).adjusted(-3, -3, 3, 3));
}

// Draws text label `label` over a dark rim: every pixel its letters touch,
// and every pixel beside one, is made dark first, so the text shows as if
// drawn alone on black whatever lies under it. The letters are drawn once,
// alone, and both the rim and the text are made from that drawing, so the rim
// fits them to the pixel.
void paintTextOverRim(QPainter &painter, const ViewerLabel &label, const DisplayGeometry &g, const QRectF &cell)
{
    if (label.Text().isEmpty())
        return;
    int flags = 0;
    const QString text = LabelPainter::ShownText(label, g, cell);
    const QRectF box = textBox(label, g, cell, text, flags);
    const QFont font = fontFor(label, g);
    // At the same place within a pixel as in the picture, with room for what
    // a glyph draws past its box.
    const int room = 2 + font.pixelSize() / 2;
    const QPoint origin(int(std::floor(box.left())) - room, int(std::floor(box.top())) - room);
    const QSize size(int(std::ceil(box.right())) - origin.x() + room + 1,
                     int(std::ceil(box.bottom())) - origin.y() + room + 1);
    QImage letters(size, QImage::Format_ARGB32_Premultiplied);
    letters.fill(Qt::transparent);
    QPainter alone(&letters);
    alone.setRenderHints(painter.renderHints());
    alone.setFont(font);
    alone.setPen(Qt::white);
    alone.drawText(box.translated(-origin), flags, text);
    alone.end();

    QImage rim(size, QImage::Format_ARGB32_Premultiplied);
    rim.fill(Qt::transparent);
    for (int y = 0; y < size.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(letters.constScanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (qAlpha(line[x]) == 0)
                continue;
            for (int ry = std::max(0, y - 1); ry <= std::min(size.height() - 1, y + 1); ++ry) {
                auto *rimLine = reinterpret_cast<QRgb *>(rim.scanLine(ry));
                for (int rx = std::max(0, x - 1); rx <= std::min(size.width() - 1, x + 1); ++rx)
                    rimLine[rx] = qRgba(0, 0, 0, 255);
            }
        }
    }
    // The letters in the text's colour, as light as they cover their pixels.
    QPainter tint(&letters);
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(letters.rect(), colourOf(label.ForeColour()));
    tint.end();
    painter.drawImage(origin, rim);
    painter.drawImage(origin, letters);
}

} // namespace

QFont LabelPainter::TextFont(double pixels)
{
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    return font;
}

QSizeF LabelPainter::TextSize(const QString &text, double pixels)
{
    const QFontMetricsF metrics(TextFont(pixels));
    double width = 0.0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        width = std::max(width, metrics.horizontalAdvance(line));
    return QSizeF(width, metrics.height() * std::max<qsizetype>(1, text.count(QLatin1Char('\n')) + 1));
}

double LabelPainter::LeastFontSizeForCapitals(double capitalPixels)
{
    if (!(capitalPixels > 0.0))
        return 1.0;
    // Whole rows: a capital is drawn on so many rows of pixels or not.
    const int rows = int(std::ceil(capitalPixels - 1e-9));
    static QMutex mutex;
    static std::map<std::pair<QString, int>, int> found;   // by font family and rows
    const QString family = TextFont(1).family();
    {
        QMutexLocker lock(&mutex);
        const auto it = found.find({family, rows});
        if (it != found.end())
            return it->second;
    }
    // As drawn, not by the font's own capital height: at many sizes the rows
    // a film shows of the capitals come out a pixel short of that. The
    // capitals of most fonts are about seven tenths of the size: start below
    // that and go up to the first size that is enough.
    constexpr int kLargestSize = 100000;
    int size = std::max(1, int(std::floor(rows / 0.8)));
    while (DrawnCapitalRows(TextFont(size)) < rows && size < kLargestSize)
        ++size;
    QMutexLocker lock(&mutex);
    found[{family, rows}] = size;
    return size;
}

int LabelPainter::DrawnCapitalRows(const QFont &font)
{
    // The capital I: a stem from the baseline up to the capital height. Its
    // edges are shaded as far as they cover a row of pixels, so the light of
    // its rows summed, against that of a whole row, is the height it is
    // drawn at; a line drawn with its baseline anywhere between two rows of
    // pixels shows at least the whole rows of that height at half light or
    // more. (Serifs only make it seem lower.)
    const QFontMetricsF metrics(font);
    const int margin = 2;
    const QSize size(int(std::ceil(metrics.maxWidth())) + 2 * margin,
                     int(std::ceil(metrics.ascent() + metrics.descent())) + 2 * margin);
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(margin, margin + metrics.ascent()), QStringLiteral("I"));
    painter.end();
    double total = 0.0, wholeRow = 0.0;
    for (int y = 0; y < picture.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
        double row = 0.0;
        for (int x = 0; x < picture.width(); ++x)
            row += qGray(line[x]);
        total += row;
        wholeRow = std::max(wholeRow, row);
    }
    if (wholeRow <= 0.0)
        return 0;
    // A little for the rounding of the shades.
    return int(std::floor(total / wholeRow + 1e-3));
}

QString LabelPainter::CutToWidth(const QString &text, const QFont &font, double width)
{
    const QFontMetricsF metrics(font);
    const QString dots = QStringLiteral("...");
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        if (metrics.horizontalAdvance(line) <= width)
            continue;
        // The longest start of the line that fits with the dots.
        qsizetype fits = 0, tooLong = line.size();
        while (tooLong - fits > 1) {
            const qsizetype middle = (fits + tooLong) / 2;
            if (metrics.horizontalAdvance(line.left(middle) + dots) <= width)
                fits = middle;
            else
                tooLong = middle;
        }
        // Never half a surrogate pair.
        if (fits > 0 && line.at(fits - 1).isHighSurrogate())
            --fits;
        line = line.left(fits).trimmed() + dots;
    }
    return lines.join(QLatin1Char('\n'));
}

QString LabelPainter::ShownText(const ViewerLabel &label, const DisplayGeometry &g, const QRectF &cell)
{
    return CutToWidth(label.Text(), fontFor(label, g), roomFor(label, g, cell));
}

QPointF LabelPainter::Map(const ViewerLabel &label, QPointF point, const DisplayGeometry &g, const QRectF &cell)
{
    if (label.ImageTied())
        return cell.topLeft() + g.imageToCell(point);
    return cell.topLeft() + point;
}

QRectF LabelPainter::Bounds(const ViewerLabel &label, const DisplayGeometry &g, const QRectF &cell)
{
    if (label.LabelType() == LabelKind::Text) {
        int flags = 0;
        return textBox(label, g, cell, ShownText(label, g, cell), flags);
    }
    if (label.LabelType() == LabelKind::Polyline || label.LabelType() == LabelKind::Polygon) {
        QPolygonF polygon;
        for (const QPointF &p : label.Points())
            polygon << Map(label, p, g, cell);
        return polygon.boundingRect();
    }
    const QPointF a = Map(label, QPointF(label.Left(), label.Top()), g, cell);
    const QPointF b = Map(label, QPointF(label.Left() + label.Width(), label.Top() + label.Height()), g, cell);
    return QRectF(a, b).normalized();
}

void LabelPainter::PaintLabel(QPainter &painter, const ViewerLabel &label, const DisplayGeometry &g,
                              const QRectF &cell)
{
    const QColor colour = colourOf(label.ForeColour());
    QPen pen(colour, std::max(1.0, label.LineWidth()));
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    const QPointF a = Map(label, QPointF(label.Left(), label.Top()), g, cell);
    const QPointF b = Map(label, QPointF(label.Left() + label.Width(), label.Top() + label.Height()), g, cell);
    switch (label.LabelType()) {
    case LabelKind::Text: {
        if (label.Text().isEmpty())
            break;
        int flags = 0;
        const QString text = ShownText(label, g, cell);
        const QRectF box = textBox(label, g, cell, text, flags);
        painter.setFont(fontFor(label, g));
        // A dark shadow keeps light text readable on bright tissue.
        painter.setPen(Qt::black);
        painter.drawText(box.translated(1, 1), flags, text);
        painter.setPen(colour);
        painter.drawText(box, flags, text);
        break;
    }
    case LabelKind::Ellipse:
        painter.drawEllipse(QRectF(a, b).normalized());
        break;
    case LabelKind::Rectangle:
        // Edges along the pixel grid stay crisp.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.drawRect(QRectF(a, b).normalized());
        painter.restore();
        break;
    case LabelKind::Line:
        painter.drawLine(a, b);
        break;
    case LabelKind::Arrow: {
        painter.drawLine(a, b);
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (length > 0.0) {
            const double head = std::min(15.0, length / 2.0);
            const double ux = (b.x() - a.x()) / length;
            const double uy = (b.y() - a.y()) / length;
            const QPointF back(a.x() + ux * head, a.y() + uy * head);
            const QPointF side(-uy * head / 2.0, ux * head / 2.0);
            painter.setBrush(colour);
            painter.drawPolygon(QPolygonF() << a << back + side << back - side);
            painter.setBrush(Qt::NoBrush);
        }
        break;
    }
    case LabelKind::Polyline:
    case LabelKind::Polygon: {
        QPolygonF polygon;
        for (const QPointF &p : label.Points())
            polygon << Map(label, p, g, cell);
        if (label.LabelType() == LabelKind::Polygon)
            painter.drawPolygon(polygon);
        else
            painter.drawPolyline(polygon);
        break;
    }
    case LabelKind::Ruler: {
        // A scale with ten divisions along its width, ticks of its height.
        const double y = (a.y() + b.y()) / 2.0;
        painter.drawLine(QPointF(a.x(), y), QPointF(b.x(), y));
        for (int i = 0; i <= 10; ++i) {
            const double x = a.x() + (b.x() - a.x()) * i / 10.0;
            const double tick = (i % 5 == 0) ? std::abs(b.y() - a.y()) : std::abs(b.y() - a.y()) / 2.0;
            painter.drawLine(QPointF(x, y - tick / 2.0), QPointF(x, y + tick / 2.0));
        }
        break;
    }
    default:
        break;
    }

    paintMark(painter, label, g, cell);
}

namespace {

// Runs `paint` for the labels of `image` (when they are visible) with the
// painter clipped to `cell` and smoothing.
template <typename Paint>
void paintLabelsOf(QPainter &painter, const ViewerImage &image, const QRectF &cell, Paint paint)
{
    if (!image.LabelsVisible())
        return;
    painter.save();
    painter.setClipRect(cell);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    paint();
    painter.restore();
}

} // namespace

void LabelPainter::Paint(QPainter &painter, const ViewerImage &image, const DisplayGeometry &g, const QRectF &cell)
{
    paintLabelsOf(painter, image, cell, [&] {
        for (const auto &label : image.Labels())
            if (label->Visible())
                PaintLabel(painter, *label, g, cell);
    });
}

void LabelPainter::PaintForFilm(QPainter &painter, const ViewerImage &image, const DisplayGeometry &g,
                                const QRectF &cell)
{
    paintLabelsOf(painter, image, cell, [&] {
        for (const auto &label : image.Labels())
            if (label->Visible() && label->LabelType() != LabelKind::Text)
                PaintLabel(painter, *label, g, cell);
        for (const auto &label : image.Labels())
            if (label->Visible() && label->LabelType() == LabelKind::Text) {
                paintTextOverRim(painter, *label, g, cell);
                paintMark(painter, *label, g, cell);
            }
    });
}

} // namespace viewer
