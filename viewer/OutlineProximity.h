#pragma once

// How far a text lies from the reader's outlines and measurement lines: what
// tells a reader which outline an outline number names. The tools set an
// ellipse's or a rectangle's number at the corner of its frame, so a region
// counts by its frame (inside it is no distance); a line by its stroke.

#include "DisplayGeometry.h"
#include "ViewerLabel.h"

#include <QRectF>

#include <memory>
#include <vector>

namespace viewer {

// Whether `label` is drawn as an outline or a line a reader could pair a
// number with: an ellipse, a rectangle, a line, a polygon or a polyline
// (not a text, an arrow or the ruler).
bool IsOutlineGraphic(const ViewerLabel &label);

// The distance, in pixels of `cell`, from `box` to `graphic` drawn in `cell`
// with `geometry`: 0 where the box meets or lies inside the frame of an
// ellipse or a rectangle or a polygon, or touches a line or a polyline.
double DistanceToGraphic(const QRectF &box, const ViewerLabel &graphic, const DisplayGeometry &geometry,
                         const QRectF &cell);

// How far an outline number may stand from its own outline, in heights of
// its text box: as far as stepping over one line of text of its size takes
// it from where the tools set it (half a height or less from its outline's
// frame), and no farther, where it would stand among texts and outlines that
// are not its own.
constexpr double kFarthestFromOwnOutline = 2.0;
// How much nearer its own outline than any other an outline number stands,
// in heights of its text box, so that which one it names is plain to see.
constexpr double kNearerOwnOutline = 0.25;

// Whether an outline number whose text box is `box` stands where it plainly
// names `outline` among `graphics` (every outline and line shown; `outline`
// among them or not): within kFarthestFromOwnOutline of it, and nearer it by
// kNearerOwnOutline than any other outline or line.
bool NamesItsOutlinePlainly(const QRectF &box, const ViewerLabel &outline,
                            const std::vector<std::shared_ptr<ViewerLabel>> &graphics, const DisplayGeometry &geometry,
                            const QRectF &cell);

} // namespace viewer
