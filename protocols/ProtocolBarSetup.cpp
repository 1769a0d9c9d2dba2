#include "ProtocolBarSetup.h"

#include "LibraryViewForm.h"
#include "ProtForm.h"

#include <AppError.h>
#include <ErrorLog.h>
#include <MainWindows.h>
#include <SplashForm.h>
#include <ViewportForm.h>

#include <exception>

void OpenMainWindowsWithProtocols()
{
    try {
        // Recorded as a loaded window, so the viewer's unload at log-off
        // takes it and the next login loads a fresh one.
        RecordLoadedWindow(&LibraryViews());
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("Timer1_Timer"));
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), QStringLiteral("Timer1_Timer"));
    }
    OpenMainWindows();
}

void InstallProtocolBar()
{
    ViewportForm::SetProtocolPaneMaker([](QWidget *parent) -> QWidget * { return new ProtForm(parent); });
    SetAfterLoginHandler(OpenMainWindowsWithProtocols);
}
