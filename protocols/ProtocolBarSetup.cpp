#include "ProtocolBarSetup.h"

#include "LibraryViewForm.h"
#include "ProtForm.h"
#include "ProtocolWindows.h"

#include <ErrorLog.h>
#include <MainWindows.h>
#include <SplashForm.h>
#include <ViewportForm.h>

void OpenMainWindowsWithProtocols()
{
    const QString source = QStringLiteral("Timer1_Timer");
    // Recorded as a loaded window, so the viewer's unload at log-off takes
    // it and the next login loads a fresh one.
    RunLogged(source, [] { RecordLoadedWindow(&LibraryViews()); });
    OpenMainWindows();
    // The protocol manager and editor, hidden, once the viewer is there.
    RunLogged(source, [] {
        if (ViewportFormLoaded())
            LoadProtocolWindows();
    });
}

void InstallProtocolBar()
{
    ViewportForm::SetProtocolPaneMaker([](QWidget *parent) -> QWidget * { return new ProtForm(parent); });
    ProtForm::SetProtocolManagerOpener(ShowProtocolManager);
    SetAfterLoginHandler(OpenMainWindowsWithProtocols);
}
