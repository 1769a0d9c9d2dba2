#include "DockingPaneManager.h"

#include <AppError.h>
#include <KeyedCollection.h>

#include <QDockWidget>

int gViewsPaneId = 0;

int DockingPaneManager::Add(QDockWidget *pane)
{
    m_panes.append(pane);
    return static_cast<int>(m_panes.size());
}

QDockWidget *DockingPaneManager::Pane(int id) const
{
    return id >= 1 && id <= PaneCount() ? m_panes[id - 1].data() : nullptr;
}

void DockingPaneManager::SetHidden(int id, bool hidden)
{
    if (QDockWidget *pane = Pane(id))
        pane->setVisible(!hidden);
}

bool DockingPaneManager::IsHidden(int id) const
{
    const QDockWidget *pane = Pane(id);
    return !pane || pane->isHidden();
}

void DockingPaneManager::AttachWindow(int id, QWidget *window)
{
    QDockWidget *pane = Pane(id);
    if (!pane)
        throw AppError(CollectionError::OutOfRange, QStringLiteral("No docking pane with id %1").arg(id));
    QWidget *previous = pane->widget();
    if (previous == window)
        return;
    DetachWindow(id);
    pane->setWidget(window);
    if (window)
        window->show();
}

void DockingPaneManager::DetachWindow(int id)
{
    QDockWidget *pane = Pane(id);
    QWidget *hosted = pane ? pane->widget() : nullptr;
    if (!hosted)
        return;
    // The hosted window is its owner's; the pane only lends it a place.
    hosted->hide();
    hosted->setParent(nullptr);
}

QWidget *DockingPaneManager::AttachedWindow(int id) const
{
    const QDockWidget *pane = Pane(id);
    return pane ? pane->widget() : nullptr;
}
