#include "MainWindows.h"

#include "PatientManagerForm.h"
#include "PatientMerge.h"

#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <MessageService.h>
#include <PatternInfoForm.h>
#include <SplashForm.h>
#include <OptionForm.h>
#include <ViewerPrefsForm.h>
#include <ViewportForm.h>
#include <cMonitor.h>
#include <cMonitors.h>
#include <cUser.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

void OpenMainWindows()
{
    const QString source = QStringLiteral("Timer1_Timer");
    RunLogged(source, [&] {
        SplashForm &login = DefaultSplashForm();
        login.Timer1()->stop();

        // The options read the local AE title and port, the nodes and the
        // printers; the preferences read the user's viewing preferences and
        // annotation sets, before any image is shown.
        RecordLoadedWindow(&DefaultOptionForm());
        PatientManagerForm &manager = DefaultPatientManagerForm();
        ViewportForm &viewer = DefaultViewportForm();
        RecordLoadedWindow(&DefaultViewerPrefsForm());

        cMonitors &monitors = gMonitors();
        const auto chosen = monitors.Monitor(gSelectedMonitor);
        // The monitor's work area first, then maximised: the same under a
        // window manager, and still the whole monitor where none runs.
        viewer.setGeometry(chosen->WorkRect());
        viewer.setWindowState(viewer.windowState() | Qt::WindowMaximized);

        // A merge that a stop interrupted is finished (or undone) before the
        // study list is read; the reader hears of it once the windows show.
        std::optional<QString> mergeResumed;
        if (gCurrentUser && gDbConnection)
            RunLogged(source, [&] { mergeResumed = ResumeInterruptedMerge(*gDbConnection, gCurrentUser->UserDir()); });

        manager.UpdateStudyList(true);
        manager.UpdateTimer()->start();

        login.hide();
        login.txtUser()->setEnabled(true);
        login.txtPass()->setEnabled(true);
        login.btnLogin()->setEnabled(true);
        login.txtPass()->clear();
        login.txtUser()->selectAll();

        if (monitors.MonitorCount() < 2 || gSelectedMonitor != 1) {
            manager.move(monitors.Monitor(1)->Left(), manager.y());
        } else {
            // Maximised on monitor 2; its geometry is the work area already,
            // so whatever is centred over it before the window system
            // answers (the pattern dialog) lands in the right place.
            const auto second = monitors.Monitor(2);
            manager.setGeometry(second->WorkRect());
            manager.setWindowState(manager.windowState() | Qt::WindowMaximized);
        }

        viewer.show();
        viewer.setWindowState(viewer.windowState() | Qt::WindowMaximized);
        manager.show();
        manager.raise();
        manager.activateWindow();
        login.ProgressBar1()->hide();
        if (mergeResumed)
            ShowMessage(*mergeResumed, MessageIcon::Information);

        if (gCurrentUser && !gCurrentUser->PatternChecked()) {
            // The pattern on both screens, then its dialog centred over the
            // patient manager.
            ShowPatternCheck(&manager);
            // Unloading the viewer takes the dialog with the other windows.
            RecordLoadedWindow(&DefaultPatternInfoForm());
        }
    });
}
