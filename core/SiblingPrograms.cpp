/*
 * Stops and starts the sibling processes through the ProcessController. StopProgram asks each
 * found process to terminate and polls until the grace time is up. It then kills whichever of the
 * first pids are left and waits again. The service routines run their work inside guarded, so an
 * AppError thrown there is logged and the routine returns false. The stop routines unwatch a
 * program first, so the sibling watch does not start it again.
 */
#include "SiblingPrograms.h"

#include "ProcessController.h"
#include "SiblingWatch.h"

#include <AppError.h>
#include <ErrorLog.h>

#include <QCoreApplication>

#include <exception>
#include <functional>

namespace {

// True when none of `pids` is still `program` within `ms`.
bool waitUntilGone(ProcessController &processes, const QString &program, const QList<qint64> &pids, int ms)
{
    // A look comes before the time test, so even ms 0 looks once; waited counts pauses, not real
    // time, e.g. 3000 ms at 50 ms per poll gives 61 looks.
    for (int waited = 0;; waited += SiblingPollMs) {
        const QList<qint64> running = processes.FindProcesses(program);
        bool anyLeft = false;
        for (qint64 pid : pids)
            anyLeft = anyLeft || running.contains(pid);
        if (!anyLeft)
            return true;
        if (waited >= ms)
            return false;
        processes.Pause(SiblingPollMs);
    }
}

bool guarded(const QString &source, const std::function<bool()> &body)
{
    // Stays false unless body runs to its end.
    bool result = false;
    RunLogged(source, [&] { result = body(); });
    return result;
}

AppError stillRunning(const QString &program)
{
    return AppError(ErrorNumber::PermissionDenied,
                    QStringLiteral("%1 did not end when it was stopped and killed").arg(program));
}

} // namespace

bool StopProgram(const QString &program, int graceMs)
{
    ProcessController &processes = Processes();
    const QList<qint64> pids = processes.FindProcesses(program);
    if (pids.isEmpty())
        return true;
    for (qint64 pid : pids)
        processes.Signal(pid, program, ProcessController::StopSignal::Terminate);
    if (waitUntilGone(processes, program, pids, graceMs))
        return true;
    // Only pids from the first list are killed; a process of the program started in the meantime
    // is left alone.
    for (qint64 pid : processes.FindProcesses(program))
        if (pids.contains(pid))
            processes.Signal(pid, program, ProcessController::StopSignal::Kill);
    return waitUntilGone(processes, program, pids, SiblingKillWaitMs);
}

bool LaunchImageReceiver(bool *started)
{
    if (started)
        *started = false;
    return guarded(QStringLiteral("mGlobal LaunchImageReceiver"), [&] {
        ProcessController &processes = Processes();
        if (processes.FindProcesses(ReceiverProgram).isEmpty()) {
            processes.Start(ReceiverProgram);
            if (started)
                *started = true;
        }
        return true;
    });
}

bool RelaunchDatabaseService(bool *oldOneRuns)
{
    if (oldOneRuns)
        *oldOneRuns = false;
    return guarded(QStringLiteral("mGlobal RelaunchDatabaseService"), [&] {
        // Pending events are handled before a stop that can block for the grace time plus the kill
        // wait, about 5 s.
        QCoreApplication::processEvents();
        // The old registrar still files into the previous user's store until
        // it has gone; a new one started beside it would find the folder's
        // registrar lock taken and leave at once.
        if (!StopProgram(RegistrarProgram)) {
            if (oldOneRuns)
                *oldOneRuns = true;
            // The throw leaves guarded's result false and skips the Start below.
            throw stillRunning(RegistrarProgram);
        }
        Processes().Start(RegistrarProgram);
        return true;
    });
}

void StopDatabaseService()
{
    // Unwatched before the stop, or the watch's timer could start it again while it is ending.
    UnwatchSibling(RegistrarProgram);
    guarded(QStringLiteral("mGlobal StopDatabaseService"), [] {
        if (!StopProgram(RegistrarProgram))
            throw stillRunning(RegistrarProgram);
        return true;
    });
}

void StopReceiverService()
{
    UnwatchSibling(ReceiverProgram);
    guarded(QStringLiteral("mGlobal StopReceiverService"), [] {
        if (!StopProgram(ReceiverProgram))
            throw stillRunning(ReceiverProgram);
        return true;
    });
}
