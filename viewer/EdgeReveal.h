#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include <functional>
#include <optional>

// The edges of the viewer window behind which its hidden panes wait in the
// dark reading mode: the left and the right toolbar, and the bottom row.
enum class RevealEdge { None, Left, Right, Bottom };

// The edges of the viewer window that another monitor lies against.
struct SharedEdges
{
    bool left = false;
    bool right = false;
    bool bottom = false;
};

// When a hidden pane slides out over the images, and when it goes again: the
// pointer resting kRestMs within kEdgePixels of a window edge (within
// kSharedEdgePixels of an edge another monitor lies against, where the
// pointer does not stop at the edge but passes on into that monitor) shows
// that edge's pane, which stays while the pointer is on it (or while the
// pane holds the pointer: a popup of it open, a button held) and goes as
// soon as the pointer leaves it. The side edges take the corners, as the side
// toolbars reach from the top of the window to its bottom.
//
// No widget here: the window looks at the pointer and asks.
class EdgeReveal
{
public:
    static constexpr int kEdgePixels = 4;
    static constexpr int kSharedEdgePixels = 16;
    static constexpr qint64 kRestMs = 300;

    // Milliseconds of a monotonic clock.
    using Clock = std::function<qint64()>;
    explicit EdgeReveal(Clock clock);

    // One look at the pointer. `pointer` is in window coordinates, empty while
    // the pointer is not over the window; `window` is the window's size;
    // `shownPane` is where the shown pane lies (window coordinates, looked at
    // only while one is shown); `held` keeps a shown pane. Returns the edge
    // whose pane is to be shown now, None for none.
    RevealEdge Look(std::optional<QPoint> pointer, QSize window, QRect shownPane, bool held);
    RevealEdge Shown() const { return m_shown; }
    // Milliseconds until the edge the pointer rests at is due to show its
    // pane (0 once it is due): the next look is needed then even if the
    // pointer stays still. Empty while the pointer rests at no edge.
    std::optional<qint64> RestLeft() const;
    // Nothing shown, nothing resting (the dark mode ended).
    void Reset();
    // The edges the window shares with another monitor now (none until told).
    void SetSharedEdges(SharedEdges shared) { m_shared = shared; }

    // The edge zone a point of a window of that size lies in.
    static RevealEdge EdgeAt(QPoint pointer, QSize window, SharedEdges shared = {});

private:
    Clock m_clock;
    SharedEdges m_shared;
    RevealEdge m_shown = RevealEdge::None;
    RevealEdge m_resting = RevealEdge::None;
    qint64 m_restingSince = 0;
};
