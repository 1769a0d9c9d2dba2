/*
 * Pure arithmetic for the viewer's mouse tools: windowing steps and drags, wheel zoom limits, the
 * magnifier square in thousandths of the viewer, turning a pointer displacement into an image's
 * axes, aspect-corrected zoom, reshaping a label by a grabbed corner, placing a new note box and
 * clamping points into an area. Only AspectZoomX and AspectZoomY read an image; the rest work on
 * plain values.
 */
#include "MouseToolMath.h"

#include "WindowLut.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace viewer {

int WindowStepFor(int defaultWindowing, int currentStep)
{
    switch (defaultWindowing) {
    case 1:
        return 12;
    case 2:
        return 6;
    case 3:
        return 2;
    default:
        // Without a step windowing would do nothing at all.
        return currentStep != 0 ? currentStep : 6;
    }
}

WindowDrag::WindowDrag(double width, double level, int step, QPoint press) : m_step(step)
{
    // The bases are set so that the pointer at the press gives back the starting values. With
    // width 400, step 6 and press x 100, the base is -200, and pointer x 110 gives 460.
    m_baseX = qint32(std::lround(width)) - press.x() * step;
    m_baseY = qint32(std::lround(level)) + press.y() * step;
}

double WindowDrag::Width(QPoint pointer) const
{
    // The raw width passes through EffectiveWindowWidth from the window lookup code.
    return EffectiveWindowWidth(double(m_step * pointer.x() + m_baseX));
}

double WindowDrag::Level(QPoint pointer) const
{
    // The y term is subtracted, so moving the pointer down lowers the level.
    return double(m_baseY - m_step * pointer.y());
}

double WheelStep(bool coarse)
{
    return coarse ? 0.05 : 0.01;
}

double WheelZoom(double zoom, double step, int delta)
{
    // A non-negative delta zooms out. The comparison is made in single precision so that values
    // differing only by double rounding count as equal; zoom 0.12 with step 0.05 fails it and
    // gives 0.1.
    if (delta >= 0)
        return float(zoom) > float(0.1 + step) ? zoom - step : 0.1;
    // Zoom 15.98 with step 0.05 is not below 15.95 and gives 16.
    return zoom < 16.0 - step ? zoom + step : 16.0;
}

int MagnifierHalf(int magnifierSize)
{
    return 145 - 20 * magnifierSize;
}

CellRect MagnifierCell(QPoint pointer, int half, QSize viewer)
{
    // A viewer with a zero side is taken as one pixel, so the division cannot be by zero.
    const double w = std::max(1, viewer.width());
    const double h = std::max(1, viewer.height());
    // With pointer (500, 400), half 105 and a 1000 x 800 viewer, the cell is (395, 369, 605, 631),
    // since 295 x 1000 / 800 = 368.75 rounds to 369.
    return CellRect{int(std::lround((pointer.x() - half) * 1000.0 / w)),
                    int(std::lround((pointer.y() - half) * 1000.0 / h)),
                    int(std::lround((pointer.x() + half) * 1000.0 / w)),
                    int(std::lround((pointer.y() + half) * 1000.0 / h))};
}

QPoint GetOrientationState(int rotation, int flip, QPoint d, QPoint previous)
{
    if (rotation < 0 || rotation > 3 || flip < 0 || flip > 3)
        return previous;
    const int x = d.x(), y = d.y();
    static const int table[4][4][4] = {
        // per flip: coefficients (a, b, c, e): dx = a*DX + b*DY, dy = c*DX + e*DY
        {{1, 0, 0, 1}, {-1, 0, 0, 1}, {1, 0, 0, -1}, {-1, 0, 0, -1}},
        {{0, -1, 1, 0}, {0, 1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}},
        {{-1, 0, 0, -1}, {1, 0, 0, -1}, {-1, 0, 0, 1}, {1, 0, 0, 1}},
        {{0, 1, -1, 0}, {0, -1, -1, 0}, {0, 1, 1, 0}, {0, -1, 1, 0}}};
    // Rotation 1 with flip 0 picks (0, -1, 1, 0): a displacement of (3, 5) becomes (-5, 3).
    const int *k = table[rotation][flip];
    return QPoint(k[0] * x + k[1] * y, k[2] * x + k[3] * y);
}

namespace {

// (vertical, horizontal) of Pixel Aspect Ratio, nullopt when absent.
std::optional<std::pair<double, double>> aspectRatio(const ViewerImage &image)
{
    if (!image.Data().item())
        return std::nullopt;
    const auto attribute = image.Data().Attribute(0x0028, 0x0034);
    const auto v1 = attribute.ValueByIndex(1);
    const auto v2 = attribute.ValueByIndex(2);
    bool ok1 = false, ok2 = false;
    // Value 1 is the vertical part and value 2 the horizontal part; both must parse and be
    // positive, or the ratio counts as absent.
    const double a = v1 ? v1->trimmed().toDouble(&ok1) : 0.0;
    const double b = v2 ? v2->trimmed().toDouble(&ok2) : 0.0;
    if (!ok1 || !ok2 || a <= 0.0 || b <= 0.0)
        return std::nullopt;
    return std::make_pair(a, b);
}

} // namespace

double AspectZoomX(const ViewerImage &image)
{
    const double z = image.ActualZoom();
    const auto aspect = aspectRatio(image);
    // With zoom 2 and a ratio of 1 vertical to 2 horizontal, X becomes 4 while Y stays 2.
    return aspect && aspect->second > aspect->first ? z * aspect->second / aspect->first : z;
}

double AspectZoomY(const ViewerImage &image)
{
    const double z = image.ActualZoom();
    const auto aspect = aspectRatio(image);
    return aspect && aspect->second < aspect->first ? z * aspect->first / aspect->second : z;
}

int GrabbedCorner(const LabelBox &box, QPointF pointer)
{
    bool isLeft = pointer.x() < box.left + box.width / 2.0;
    bool isBelow = pointer.y() > box.top + box.height / 2.0;
    // With a negative width the box's left edge is at left + width, so the two halves swap.
    if (box.width < 0)
        isLeft = !isLeft;
    if (box.height < 0)
        isBelow = !isBelow;
    if (isLeft)
        return isBelow ? 3 : 0;
    return isBelow ? 2 : 1;
}

LabelBox BoxRule(const LabelBox &s, int corner, double dx, double dy)
{
    switch (corner) {
    case 0:
        // The opposite corner stays put: {10, 10, 100, 50} with dx 5 and dy -5 becomes {15, 5, 95,
        // 55}.
        return {s.left + dx, s.top + dy, s.width - dx, s.height - dy};
    case 1:
        return {s.left, s.top + dy, s.width + dx, s.height - dy};
    case 2:
        return {s.left, s.top, s.width + dx, s.height + dy};
    case 3:
        return {s.left + dx, s.top, s.width - dx, s.height + dy};
    default:
        return s;
    }
}

LabelBox TwoPointRule(const LabelBox &s, int corner, double dx, double dy)
{
    switch (corner) {
    case 0:
    case 1:
        // The start is (left, top) and the end is start + (width, height), so moving the start
        // while shrinking the size keeps the end fixed.
        return {s.left + dx, s.top + dy, s.width - dx, s.height - dy};
    case 2:
    case 3:
        return {s.left, s.top, s.width + dx, s.height + dy};
    default:
        return s;
    }
}

QPointF NoteBoxPlace(QPointF click, QSizeF box, const QRectF &picture, bool rightBreast)
{
    const QPointF wanted(click.x() + (rightBreast ? -175.0 : 75.0), click.y() - 150.0);
    if (picture.isEmpty())
        return wanted;
    // The far edge first, so that a box too large for the picture keeps its
    // near edge on it.
    const auto onto = [](double at, double size, double from, double to) {
        // A picture 500 wide with a box 600 wide gives min(at, -100), which is then raised to 0.
        return std::max(from, std::min(at, to - size));
    };
    return QPointF(onto(wanted.x(), box.width(), picture.left(), picture.right()),
                   onto(wanted.y(), box.height(), picture.top(), picture.bottom()));
}

QPointF HeldInside(QPointF point, const QRectF &area)
{
    // An empty area means there is nothing to hold the point to, so it is left as it is.
    if (area.isEmpty())
        return point;
    return QPointF(std::clamp(point.x(), area.left(), area.right()), std::clamp(point.y(), area.top(), area.bottom()));
}

LabelBox HeldInsideImage(const LabelBox &box, int columns, int rows)
{
    const QRectF image(0.0, 0.0, columns, rows);
    // Each corner is clamped on its own, so the box can shrink and its width and height keep their
    // signs: {-10, 5, 30, 20} in 100 x 100 becomes {0, 5, 20, 20}.
    const QPointF start = HeldInside(QPointF(box.left, box.top), image);
    const QPointF end = HeldInside(QPointF(box.left + box.width, box.top + box.height), image);
    return LabelBox{start.x(), start.y(), end.x() - start.x(), end.y() - start.y()};
}

} // namespace viewer
