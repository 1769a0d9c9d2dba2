/*
 * Holds the single protocol manager and the single protocol editor as function-local QPointer
 * instances, each made on its first request. A QPointer goes null when Qt deletes its window, so a
 * request after the owner was destroyed builds a fresh window. The editor is made only after the
 * manager, as the manager's child, and the manager is told about it. ShowProtocolManager
 * preselects a protocol, places a hidden manager on the screen, and brings the manager forward.
 */
#include "ProtocolWindows.h"

#include "ProtEditForm.h"
#include "ProtManagerForm.h"

#include <ViewportForm.h>
#include <WindowPlacement.h>

#include <QPointer>
#include <QScreen>

namespace {

constexpr int kManagerMargin = 40;

QPointer<ProtManagerForm> &TheManager()
{
    // Built on first use. QPointer nulls itself when the window is deleted, which is what makes
    // later requests rebuild it.
    static QPointer<ProtManagerForm> manager;
    return manager;
}

QPointer<ProtEditForm> &TheEditor()
{
    static QPointer<ProtEditForm> editor;
    return editor;
}

} // namespace

ProtManagerForm &DefaultProtManagerForm()
{
    QPointer<ProtManagerForm> &manager = TheManager();
    if (!manager) {
        // Parented to the viewer only when the viewer is loaded; otherwise the manager is a
        // top-level window.
        manager = new ProtManagerForm(ViewportFormLoaded() ? &DefaultViewportForm() : nullptr);
        RecordLoadedWindow(manager);
        // An editor that already exists is handed to a newly made manager.
        if (TheEditor())
            manager->SetEditor(TheEditor());
    }
    return *manager;
}

ProtEditForm &DefaultProtEditForm()
{
    QPointer<ProtEditForm> &editor = TheEditor();
    if (!editor) {
        // Getting the manager first guarantees the editor's parent exists and is made if needed.
        ProtManagerForm &manager = DefaultProtManagerForm();
        editor = new ProtEditForm(&manager);
        RecordLoadedWindow(editor);
        manager.SetEditor(editor);
    }
    return *editor;
}

bool ProtManagerFormLoaded()
{
    return !TheManager().isNull();
}

void LoadProtocolWindows()
{
    DefaultProtManagerForm();
    DefaultProtEditForm();
}

void ShowProtocolManager(int selectedPosition)
{
    ProtManagerForm &manager = DefaultProtManagerForm();
    if (selectedPosition >= 0)
        manager.SetSelectedProtocol(static_cast<qint16>(selectedPosition));
    // A visible manager keeps wherever the user put it; a top-level one has no viewer screen to go
    // by.
    if (!manager.isVisible() && manager.parentWidget()) {
        // First showing: near the top-left corner of the viewer's screen,
        // so the editor (at the manager's corner) and the library of views
        // (at the editor's right edge) find room beside it.
        const QRect screen = manager.parentWidget()->window()->screen()->availableGeometry();
        // For example, a screen whose available area starts at (0, 0) asks PlaceFrame for (40,
        // 40).
        PlaceFrame(manager, screen.topLeft() + QPoint(kManagerMargin, kManagerMargin));
    }
    manager.show();
    manager.raise();
    manager.activateWindow();
}
