#pragma once

#include <QList>
#include <QPointer>

class QDockWidget;
class QWidget;

// The viewer's docking panes, 1-based by pane id, in the order made.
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

    // Records a pane made by the window; returns its id.
    int Add(QDockWidget *pane);

private:
    QList<QPointer<QDockWidget>> m_panes;
};

// Position of the Views pane among the viewer's docking panes, recorded
// when the viewer loads (0 while none is loaded).
extern int gViewsPaneId;
