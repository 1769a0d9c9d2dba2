/*
 * Keeps the viewer's docking panes in a list addressed by 1-based ids, and records for each pane
 * whether its window is lent to another widget. While an entry is lent, attach, detach and query
 * calls act on that widget's layout and the recorded lent window, not on the pane. ReturnWindow
 * puts the last recorded window back into the pane. Windows taken out are hidden and unparented,
 * not deleted.
 */
#include "DockingPaneManager.h"

#include <AppError.h>
#include <KeyedCollection.h>

#include <QDockWidget>
#include <QLayout>

int gViewsPaneId = 0;

namespace {

// Takes a window out of wherever it is shown, without destroying it: it is
// its owner's, a pane only lends it a place.
void takeOut(QWidget *window)
{
    if (!window)
        return;
    window->hide();
    window->setParent(nullptr);
}

} // namespace

int DockingPaneManager::Add(QDockWidget *pane)
{
    m_panes.append(Entry{pane, nullptr, nullptr});
    // The id is the new entry's 1-based position: the third Add returns 3.
    return static_cast<int>(m_panes.size());
}

const DockingPaneManager::Entry *DockingPaneManager::entry(int id) const
{
    // Ids 0, negative or past PaneCount give null; id N maps to index N-1.
    return id >= 1 && id <= PaneCount() ? &m_panes[id - 1] : nullptr;
}

DockingPaneManager::Entry *DockingPaneManager::entry(int id)
{
    return id >= 1 && id <= PaneCount() ? &m_panes[id - 1] : nullptr;
}

QDockWidget *DockingPaneManager::Pane(int id) const
{
    const Entry *e = entry(id);
    return e ? e->pane.data() : nullptr;
}

void DockingPaneManager::SetHidden(int id, bool hidden)
{
    if (QDockWidget *pane = Pane(id))
        pane->setVisible(!hidden);
}

bool DockingPaneManager::IsHidden(int id) const
{
    const QDockWidget *pane = Pane(id);
    // An id with no pane, or a pane already destroyed, counts as hidden.
    return !pane || pane->isHidden();
}

void DockingPaneManager::AttachWindow(int id, QWidget *window)
{
    Entry *e = entry(id);
    if (!e || !e->pane)
        throw AppError(CollectionError::OutOfRange, QStringLiteral("No docking pane with id %1").arg(id));
    // Attaching the window already hosted does nothing, so it is not taken out and shown again.
    if (AttachedWindow(id) == window)
        return;
    DetachWindow(id);
    // While lent, the new window goes into the place's layout and is recorded as the lent window,
    // so ReturnWindow moves it into the pane.
    if (e->lentTo) {
        e->lentWindow = window;
        if (window) {
            e->lentTo->layout()->addWidget(window);
            window->show();
        }
        return;
    }
    e->pane->setWidget(window);
    if (window)
        window->show();
}

void DockingPaneManager::DetachWindow(int id)
{
    Entry *e = entry(id);
    if (!e)
        return;
    if (e->lentTo) {
        takeOut(e->lentWindow);
        e->lentWindow = nullptr;
        return;
    }
    if (e->pane)
        takeOut(e->pane->widget());
}

QWidget *DockingPaneManager::AttachedWindow(int id) const
{
    const Entry *e = entry(id);
    if (!e)
        return nullptr;
    if (e->lentTo)
        return e->lentWindow;
    return e->pane ? e->pane->widget() : nullptr;
}

void DockingPaneManager::LendWindow(int id, QWidget *place)
{
    Entry *e = entry(id);
    // A second lend while one is active does nothing, so the first place is not lost. A place
    // without a layout is refused because the window is added to it.
    if (!e || !e->pane || !place || !place->layout() || e->lentTo)
        return;
    QWidget *window = e->pane->widget();
    // Recorded even when the pane has no window, so a later AttachWindow goes to the place.
    e->lentTo = place;
    e->lentWindow = window;
    if (!window)
        return;
    // Moving the window out takes it out of the pane's layout as well.
    window->setParent(place);
    place->layout()->addWidget(window);
    window->show();
}

void DockingPaneManager::ReturnWindow(int id)
{
    Entry *e = entry(id);
    if (!e || !e->lentTo)
        return;
    QWidget *window = e->lentWindow;
    // Cleared before setWidget, so the entry counts as home when the window goes back.
    e->lentTo = nullptr;
    e->lentWindow = nullptr;
    if (window && e->pane)
        e->pane->setWidget(window);
}

bool DockingPaneManager::IsLent(int id) const
{
    const Entry *e = entry(id);
    return e && e->lentTo;
}
