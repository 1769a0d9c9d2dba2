/*
 * Prepares start-up and shows the login window. Main runs its steps inside RunLogged under "Sub
 * Main" and returns what RunLogged returns. It makes sure the profiles folder exists, stores the
 * index of the widest monitor in gSelectedMonitor, then centres the shared login window on that
 * monitor's work area and shows it.
 */
#include "Startup.h"

#include "AppState.h"
#include "SplashForm.h"
#include "WindowPlacement.h"
#include "cMonitors.h"

#include <AppError.h>
#include <ErrorLog.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QFileInfo>

int ChooseViewerMonitor(const cMonitors &monitors)
{
    int chosen = 0;
    int bestWidth = 0;
    // Monitors are numbered 1 to MonitorCount. With a count of 0, chosen stays 0. The strict ">"
    // keeps the first of equal widths: work widths 1920, 2560, 2560 give 2.
    for (int i = 1; i <= monitors.MonitorCount(); ++i) {
        const int width = monitors.Monitor(i)->WorkWidth();
        if (width > bestWidth) {
            bestWidth = width;
            chosen = i;
        }
    }
    return chosen;
}

bool Main()
{
    return RunLogged(QStringLiteral("Sub Main"), [&] {
        const QDir folder(ProgramFolder());
        const QString profiles = folder.filePath(QStringLiteral("profiles"));
        // An existing profiles folder is left alone; otherwise it is created, and if that fails
        // start-up throws PathNotFound.
        if (!QFileInfo(profiles).isDir() && !folder.mkpath(QStringLiteral("profiles")))
            throw AppError(ErrorNumber::PathNotFound,
                           QStringLiteral("Cannot create %1").arg(profiles));

        cMonitors &monitors = gMonitors();
        gSelectedMonitor = ChooseViewerMonitor(monitors);

        // Monitor(0) is out of range: with no monitor listed there is nowhere
        // to put the login window, and the error ends the start-up.
        const auto monitor = monitors.Monitor(gSelectedMonitor);
        SplashForm &login = DefaultSplashForm();
        // The outer frame size is used, so the whole window with its decoration is centred.
        // Example: a work area at x 1920 that is 2560 wide and a frame 440 wide give a left edge
        // of 1920 + 1060 = 2980.
        const QSize size = login.frameSize();
        PlaceFrame(login, QPoint(monitor->WorkLeft() + (monitor->WorkWidth() - size.width()) / 2,
                                 monitor->WorkTop() + (monitor->WorkHeight() - size.height()) / 2));
        login.show();
    });
}
