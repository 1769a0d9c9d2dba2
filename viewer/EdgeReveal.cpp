/*
 * Decides from repeated pointer looks which window edge shows its pane. The pointer must stay in
 * one edge zone for kRestMs by the given clock before that edge shows. A shown edge stays while
 * the pointer is over the shown pane or the caller reports it held. The shown and resting state
 * carries over between Look calls.
 */
#include "EdgeReveal.h"

#include <algorithm>
#include <utility>

EdgeReveal::EdgeReveal(Clock clock) : m_clock(std::move(clock))
{
}

RevealEdge EdgeReveal::EdgeAt(QPoint pointer, QSize window, SharedEdges shared)
{
    if (!QRect(QPoint(0, 0), window).contains(pointer))
        return RevealEdge::None;
    const auto depth = [](bool isShared) { return isShared ? kSharedEdgePixels : kEdgePixels; };
    // Left and right are tested first, so corners go to the sides: in an 800x600 window, (2,598)
    // gives Left.
    if (pointer.x() < depth(shared.left))
        return RevealEdge::Left;
    if (pointer.x() >= window.width() - depth(shared.right))
        return RevealEdge::Right;
    if (pointer.y() >= window.height() - depth(shared.bottom))
        return RevealEdge::Bottom;
    return RevealEdge::None;
}

RevealEdge EdgeReveal::Look(std::optional<QPoint> pointer, QSize window, QRect shownPane, bool held)
{
    if (m_shown != RevealEdge::None) {
        if (held || (pointer && shownPane.contains(*pointer)))
            return m_shown;
        // Left: the pane goes, and an edge is to be rested on anew.
        m_shown = RevealEdge::None;
        m_resting = RevealEdge::None;
    }
    const RevealEdge zone = pointer ? EdgeAt(*pointer, window, m_shared) : RevealEdge::None;
    // Entering a new zone only starts its timer: entering Right at 1000 ms gives None, and a look
    // at 1300 ms shows it.
    if (zone != m_resting) {
        m_resting = zone;
        m_restingSince = m_clock();
        return RevealEdge::None;
    }
    if (zone == RevealEdge::None || m_clock() - m_restingSince < kRestMs)
        return RevealEdge::None;
    m_shown = zone;
    m_resting = RevealEdge::None;
    return m_shown;
}

std::optional<qint64> EdgeReveal::RestLeft() const
{
    if (m_resting == RevealEdge::None)
        return std::nullopt;
    // Clamped at 0 once the rest is due, so the timer can still be started.
    return std::max<qint64>(0, kRestMs - (m_clock() - m_restingSince));
}

void EdgeReveal::Reset()
{
    m_shown = RevealEdge::None;
    m_resting = RevealEdge::None;
}
