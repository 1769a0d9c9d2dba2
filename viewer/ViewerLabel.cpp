/*
 * Gives each label an identity from a process-wide counter, and reads point coordinates by
 * position.
 */
#include "ViewerLabel.h"

#include <atomic>

namespace viewer {

ViewerLabel::ViewerLabel()
{
    static std::atomic<quint64> next{0};
    m_id = ++next;
}

double ViewerLabel::PointCoordinate(int position) const
{
    if (position < 1 || position > m_points.size() * 2)
        return 0.0;
    const QPointF &p = m_points[(position - 1) / 2];
    // Example: position 3 is the x coordinate of the second point, and position 4 is its y
    // coordinate.
    return (position % 2) ? p.x() : p.y();
}

} // namespace viewer
