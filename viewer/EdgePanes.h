#pragma once

#include "EdgeReveal.h"

#include <QHash>
#include <QList>
#include <QRect>
#include <QSize>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <optional>

class DockingPaneManager;
class QMainWindow;
class QWidget;

// The way back from the dark reading mode: while the viewer's panes are
// hidden, a pane docked at the left, right or bottom edge of the window
// slides out over the images when the pointer rests at that edge (see
// EdgeReveal), and goes again when the pointer leaves it. The pane's window
// is lent to an overlay lying over the screens, so the images keep their
// cells and are not refitted; the docked pane itself stays hidden. Each
// window shows where it lay when its pane was docked, so a button is found
// at the same place in both modes.
//
// Nothing runs while the pointer is still: the pointer is looked at when it
// moves (an application-wide event filter sees moves over every widget,
// the lent windows among them), and once more when a rest at an edge is due
// (a single-shot timer).
class EdgePanes : public QObject
{
    Q_OBJECT

public:
    // Where the pointer is, in window coordinates; empty while it is not
    // over the window.
    using PointerSource = std::function<std::optional<QPoint>()>;

    EdgePanes(QMainWindow &window, DockingPaneManager &panes, EdgeReveal::Clock clock = {});
    ~EdgePanes() override;

    // The panes were hidden: the edges are watched.
    void Start();
    // The panes come back (or the window shows something else): a pane
    // shown over the images goes back to its dock and the edges rest.
    void Stop();
    bool Watching() const { return m_watching; }

    // One look at the pointer; the pointer's moves and the rest timer ask for it.
    void Look();
    RevealEdge Shown() const { return m_logic.Shown(); }
    // The overlay that shows an edge's panes now, null when none shows.
    QWidget *Overlay() const { return m_overlay; }

    // Tests: where the pointer is, and the clock its rest is timed with.
    void SetPointerSource(PointerSource source);
    void SetClock(EdgeReveal::Clock clock);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // A look once the events at hand are handled (a move reaches the
    // filter once for the window and once per widget it passes).
    void lookSoon();
    QList<int> panesAt(RevealEdge edge) const;
    void show(RevealEdge edge);
    void hideShown();
    void place();
    bool held() const;
    // Notes where pane `id` lies docked and where its window lies in it, as
    // its last layout left them.
    void noteDockedPlace(int id);
    // The place of the panes `ids` together (window coordinates); false
    // when the docked place of one of them is not known for the window's
    // present size.
    bool dockedPlaces(const QList<int> &ids, QRect *panes) const;
    // The window's edges that another monitor lies against now.
    SharedEdges sharedEdges() const;

    QMainWindow &m_window;
    DockingPaneManager &m_panes;
    EdgeReveal m_logic;
    PointerSource m_pointer;
    QTimer m_restTimer;
    bool m_watching = false;
    bool m_lookPending = false;
    QPointer<QWidget> m_overlay;
    QList<int> m_lent;        // pane ids whose windows the overlay holds
    struct DockedPlace
    {
        QRect pane;     // the docked pane, title bar included
        QRect window;   // the pane's window in it
        QSize in;       // the viewer window's size then
    };
    QHash<int, DockedPlace> m_docked;   // pane id -> docked place, in window coordinates
    QList<QPointer<QObject>> m_panesWatched;
};
