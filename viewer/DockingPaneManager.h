#pragma once

#include <QList>
#include <QPointer>

class QDockWidget;
class QWidget;

// The viewer's docking panes, 1-based by pane id, in the order made. A
// pane's window may be lent to another place for a while (a hidden pane
// shown over the images); while it is, the pane's window is the one lent,
// and windows attached to the pane go to that place.
class DockingPaneManager
{
public:
    int PaneCount() const { return static_cast<int>(m_panes.size()); }
    // Null for an id that is not held.
    QDockWidget *Pane(int id) const;
    void SetHidden(int id, bool hidden);
    bool IsHidden(int id) const;
    // Hosts `window` in the pane, replacing the window shown there before;
    // the replaced window is taken out of the pane, not destroyed (it belongs
    // to whoever made it).
    void AttachWindow(int id, QWidget *window);
    QWidget *AttachedWindow(int id) const;
    // Takes whatever window the pane hosts out of it without destroying it.
    void DetachWindow(int id);

    // Moves the pane's window into `place` (a widget with a layout) until
    // ReturnWindow; the pane itself stays where it is docked.
    void LendWindow(int id, QWidget *place);
    // Puts the window lent (or the one attached since) back into its pane.
    void ReturnWindow(int id);
    bool IsLent(int id) const;

    // Records a pane made by the window; returns its id.
    int Add(QDockWidget *pane);

private:
    struct Entry
    {
        QPointer<QDockWidget> pane;
        QPointer<QWidget> lentTo;     // the place the window is lent to, null when home
        QPointer<QWidget> lentWindow;
    };
    const Entry *entry(int id) const;
    Entry *entry(int id);

    QList<Entry> m_panes;
};

// Position of the Views pane among the viewer's docking panes, recorded
// when the viewer loads (0 while none is loaded).
extern int gViewsPaneId;
