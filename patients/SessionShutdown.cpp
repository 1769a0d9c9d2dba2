#include "SessionShutdown.h"

#include "MergeMode.h"
#include "PatientManagerForm.h"
#include "RetrieveAtSessionEnd.h"
#include "SessionServices.h"
#include "cPatientItems.h"

#include <AppState.h>
#include <DecodedImageCache.h>
#include <ErrorLog.h>
#include <MessageService.h>
#include <ProcessController.h>
#include <SiblingPrograms.h>
#include <SiblingWatch.h>
#include <SplashForm.h>
#include <TerminationSignals.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QCoreApplication>
#include <QPushButton>

#include <cstdlib>

SessionServices &Services()
{
    static SessionServices services;
    return services;
}

void ShutDownSession(bool showLogin)
{
    try {
        // A merge under way is completed, or its originals put back, before
        // the windows and the study database go.
        if (PatientManagerFormLoaded() && DefaultPatientManagerForm().FinishRunningMerge())
            LogError(0, QStringLiteral("A patient merge was running when the session ended; the session waited for it"),
                     QStringLiteral("PatientManagerForm ShutDown"));
        gPatients.reset();
        SetMergeMode(false);
        DefaultViewportForm().ClearViewports();
        DefaultViewportForm().Unload();
        viewer::DecodedImageCache::Instance().ReleaseMemory();
        // The patient manager is unloaded now: nothing below touches it.
        if (gCurrentUser)
            gCurrentUser->Logout();
        gCurrentUser.reset();
        StopDatabaseService();
        StopReceiverService();
        if (showLogin) {
            SplashForm &login = DefaultSplashForm();
            login.btnShutDown()->setEnabled(true);
            login.show();
        }
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm ShutDown"));
    }
}

void AskLogOff()
{
    try {
        const QString user = gCurrentUser ? gCurrentUser->UserName() : QString();
        const QString title = QStringLiteral("Log out");
        const RetrieveAtSessionEnd retrieve;
        if (retrieve.Running()) {
            if (!retrieve.ConfirmEnd(QStringLiteral("Log off user: %1 anyway?").arg(user), title))
                return;
        } else if (ShowMessage(QStringLiteral("Do you really want to log off user: ") + user + QStringLiteral(" ?"),
                               MessageIcon::Question, MessageButtons::YesNo, title) != MessageResult::Yes) {
            return;
        }
        retrieve.Stop();
        ShutDownSession(true);
        retrieve.TellWhatArrived();
    } catch (...) {
        LogCurrentException(QStringLiteral("btnLogout_Click"));
    }
}

void AskShutdown()
{
    try {
        const QString title = QStringLiteral("Shutdown System");
        const RetrieveAtSessionEnd retrieve;
        if (retrieve.Running()) {
            if (!retrieve.ConfirmEnd(QStringLiteral("Shut down anyway?"), title))
                return;
        } else if (ShowMessage(QStringLiteral("Do you really want to shutdown?"), MessageIcon::Question,
                               MessageButtons::YesNo, title) != MessageResult::Yes) {
            return;
        }
        // The question said what had arrived; the program ends, so the final
        // figure goes to the log.
        retrieve.Stop();
        EndWorkstation();
        retrieve.TellWhatArrived(false);
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm mnuSysShutdown_Click"));
    }
}

void EndWorkstation()
{
    if (gCurrentUser)
        ShutDownSession(false);
    if (Services().EndProgram)
        Services().EndProgram();
    else
        QCoreApplication::exit(0);
}

namespace {

void endSessionAtExit()
{
    // Every orderly end has logged the user off, and stopped both siblings.
    if (!gCurrentUser)
        return;
    LogError(0,
             QStringLiteral("The workstation ended while %1 was logged in (the display connection was lost?); "
                            "the registrar and the receiver are stopped")
                 .arg(gCurrentUser->UserName()),
             QStringLiteral("Sub Main"));
    StopDatabaseService();
    StopReceiverService();
}

} // namespace

void InstallSessionEndAtExit()
{
    // What the handler uses is made now, so that it is destroyed only after
    // the handler has run (exit() runs them in the reverse order of their
    // making).
    Processes();
    IsSiblingWatched(RegistrarProgram);
    ErrorLogPath();
    std::atexit(endSessionAtExit);
}

std::unique_ptr<QObject> InstallWorkstationTermination()
{
    auto termination = std::make_unique<TerminationSignals>();
    QObject::connect(termination.get(), &TerminationSignals::terminationRequested, [] {
        LogError(0, QStringLiteral("The system asked the workstation to end; the session ends with it"),
                 QStringLiteral("Sub Main"));
        // Nobody can be asked now: a running retrieve stops, and the log says what arrived.
        const RetrieveAtSessionEnd retrieve;
        retrieve.Stop();
        EndWorkstation();
        retrieve.TellWhatArrived(false);
    });
    return termination;
}
