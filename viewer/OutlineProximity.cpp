/*
 * Measures how far a text box in viewer pixels lies from the outline of a graphic label, and
 * decides whether a text sits plainly by its own outline. Each graphic becomes a list of points
 * through LabelPainter::Bounds or Map, with regions taken by their frames. The distance is zero
 * when the two overlap; otherwise it is the least distance between an outline segment and a side
 * of the box. NamesItsOutlinePlainly compares the distance to the text's own outline with the
 * distances to every other visible outline graphic, scaling both thresholds by the box height.
 */
#include "OutlineProximity.h"

#include "LabelPainter.h"

#include <QLineF>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace viewer {

namespace {

double pointToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF ab = b - a;
    const double length = QPointF::dotProduct(ab, ab);
    // The projection is clamped to the segment. A zero-length segment gives t = 0, and so the
    // distance to a.
    const double t = length > 0.0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

double segmentToSegment(const QLineF &s, const QLineF &t)
{
    if (s.intersects(t, nullptr) == QLineF::BoundedIntersection)
        return 0.0;
    // Segments that do not cross always have their nearest pair of points at an endpoint of one of
    // them, so four endpoint checks suffice.
    return std::min({pointToSegment(s.p1(), t.p1(), t.p2()), pointToSegment(s.p2(), t.p1(), t.p2()),
                     pointToSegment(t.p1(), s.p1(), s.p2()), pointToSegment(t.p2(), s.p1(), s.p2())});
}

// Where the graphic lies, as points in `cell` (a region by its frame), and
// whether they close on themselves.
QPolygonF outlineOf(const ViewerLabel &graphic, const DisplayGeometry &geometry, const QRectF &cell, bool &closed)
{
    QPolygonF points;
    closed = true;
    switch (graphic.LabelType()) {
    case LabelKind::Ellipse:
    case LabelKind::Rectangle: {
        const QRectF frame = LabelPainter::Bounds(graphic, geometry, cell);
        // An ellipse is taken by its frame, so its frame's corners count as outline.
        points << frame.topLeft() << frame.topRight() << frame.bottomRight() << frame.bottomLeft();
        break;
    }
    case LabelKind::Polygon:
    case LabelKind::Polyline:
        closed = graphic.LabelType() == LabelKind::Polygon;
        for (const QPointF &p : graphic.Points())
            points << LabelPainter::Map(graphic, p, geometry, cell);
        break;
    default: {   // a line
        closed = false;
        // Every other kind, a line included, is read as a start at (Left, Top) and an end offset
        // by Width and Height.
        const QPointF start(graphic.Left(), graphic.Top());
        const QPointF end = start + QPointF(graphic.Width(), graphic.Height());
        points << LabelPainter::Map(graphic, start, geometry, cell) << LabelPainter::Map(graphic, end, geometry, cell);
        break;
    }
    }
    return points;
}

} // namespace

bool IsOutlineGraphic(const ViewerLabel &label)
{
    switch (label.LabelType()) {
    case LabelKind::Ellipse:
    case LabelKind::Rectangle:
    case LabelKind::Line:
    case LabelKind::Polyline:
    case LabelKind::Polygon:
        return true;
    default:
        return false;
    }
}

double DistanceToGraphic(const QRectF &box, const ViewerLabel &graphic, const DisplayGeometry &geometry,
                         const QRectF &cell)
{
    bool closed = true;
    const QPolygonF points = outlineOf(graphic, geometry, cell, closed);
    // A graphic without points is infinitely far, so it never counts as nearer than another.
    if (points.isEmpty())
        return std::numeric_limits<double>::infinity();
    const QPolygonF corners{box.topLeft(), box.topRight(), box.bottomRight(), box.bottomLeft()};
    if (std::any_of(points.begin(), points.end(), [&](QPointF p) { return box.contains(p); }))
        return 0.0;
    // A box corner inside a closed outline means the box lies at least partly within it.
    if (closed && std::any_of(corners.begin(), corners.end(),
                              [&](QPointF p) { return points.containsPoint(p, Qt::OddEvenFill); }))
        return 0.0;
    double nearest = std::numeric_limits<double>::infinity();
    // A closed outline with more than two points gets its closing edge: a frame gives 4 segments
    // and a line gives 1. A single point gives 0, and the max below turns that into one segment
    // from the point to itself.
    const int segments = closed && points.size() > 2 ? int(points.size()) : int(points.size()) - 1;
    for (int i = 0; i < std::max(segments, 1); ++i) {
        const QLineF part(points[i], points[(i + 1) % points.size()]);
        for (int side = 0; side < 4; ++side)
            nearest = std::min(nearest, segmentToSegment(part, QLineF(corners[side], corners[(side + 1) % 4])));
    }
    return nearest;
}

bool NamesItsOutlinePlainly(const QRectF &box, const ViewerLabel &outline,
                            const std::vector<std::shared_ptr<ViewerLabel>> &graphics, const DisplayGeometry &geometry,
                            const QRectF &cell)
{
    const double own = DistanceToGraphic(box, outline, geometry, cell);
    // Distances are measured in box heights, so the thresholds grow with the text's size.
    if (own > kFarthestFromOwnOutline * box.height())
        return false;
    return std::all_of(graphics.begin(), graphics.end(), [&](const std::shared_ptr<ViewerLabel> &other) {
        // Other graphics pass when they are the outline itself, hidden, not an outline kind, or
        // far enough beyond the own distance; an empty list passes.
        return other.get() == &outline || !other->Visible() || !IsOutlineGraphic(*other) ||
               DistanceToGraphic(box, *other, geometry, cell) >= own + kNearerOwnOutline * box.height();
    });
}

} // namespace viewer
