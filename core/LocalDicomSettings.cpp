#include "LocalDicomSettings.h"

#include "AppState.h"
#include "ProcessController.h"
#include "SiblingPrograms.h"
#include "SiblingWatch.h"

#include <ErrorLog.h>

namespace {

const QString kSource = QStringLiteral("OptionForm ApplyLocalDicomSettings");

bool writeSettings(const QString &aet, qint32 port)
{
    gLocalAET = aet;
    gLocalPort = port;
    return SaveDicomSettings();
}

} // namespace

bool WaitForReceiverListening(quint16 port, int waitMs)
{
    ProcessController &processes = Processes();
    int goneLooks = 0;
    for (int waited = 0;; waited += SiblingPollMs) {
        if (processes.Listens(ReceiverProgram, port))
            return true;
        // A receiver that cannot listen ends; two looks in a row rule out the
        // moment before a detached start has become the receiver.
        goneLooks = processes.FindProcesses(ReceiverProgram).isEmpty() ? goneLooks + 1 : 0;
        if (waited >= waitMs || goneLooks >= 2)
            return false;
        processes.Pause(SiblingPollMs);
    }
}

QString LocalPortRefusedMessage(qint32 refused, qint32 kept)
{
    return QStringLiteral("The image receiver cannot listen on port %1: another program uses it, or the system "
                          "does not allow it.\n\nThe previous port %2 is kept.")
        .arg(refused)
        .arg(kept);
}

LocalDicomApply ApplyLocalDicomSettings(const QString &aet, qint32 port)
{
    const QString oldAet = gLocalAET;
    const qint32 oldPort = gLocalPort;
    const bool changed = aet != oldAet || port != oldPort;
    if (!writeSettings(aet, port)) {
        // What is in use stays what the file says.
        gLocalAET = oldAet;
        gLocalPort = oldPort;
        return LocalDicomApply::NotWritten;
    }
    if (!changed)
        return LocalDicomApply::Applied;
    RestartImageReceiver();
    if (WaitForReceiverListening(quint16(port)))
        return LocalDicomApply::Applied;

    LogError(ErrorNumber::DicomNetwork,
             QStringLiteral("The receiver could not listen on port %1; the previous settings (port %2) are kept")
                 .arg(port)
                 .arg(oldPort),
             kSource);
    if (!writeSettings(oldAet, oldPort)) {
        // The file still names the refused port; what is in use is the old one.
        gLocalAET = oldAet;
        gLocalPort = oldPort;
    }
    RestartImageReceiver();
    return LocalDicomApply::PortRefused;
}

void RestartImageReceiver()
{
    const bool watched = IsSiblingWatched(ReceiverProgram);
    StopReceiverService();
    LaunchImageReceiver();
    if (watched)
        WatchSibling(ReceiverProgram);
}
