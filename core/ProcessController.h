#pragma once

#include <QList>
#include <QString>

#include <memory>

// Finds, starts and signals the sibling programs of the workstation (the
// registrar "sondrix" and the receiver "haldune"). A program is named by its
// file name in the program folder. Only processes of our own user whose
// executable is exactly that file count: a process that merely has a similar
// name, lives in another program folder or belongs to another user is never
// found and never signalled. A zombie counts as gone.
class ProcessController
{
public:
    enum class StopSignal { Terminate, Kill };

    virtual ~ProcessController() = default;

    // The ids of the running processes of `program`, lowest first.
    virtual QList<qint64> FindProcesses(const QString &program) = 0;
    // Starts "<program folder>/<program>" detached and without a window, in
    // the program folder, with no arguments. Throws AppError when it does not start.
    virtual void Start(const QString &program) = 0;
    // Sends the signal to `pid` when that process still is `program` (the id
    // may have been given to another process meanwhile); false when it was not
    // signalled.
    virtual bool Signal(qint64 pid, const QString &program, StopSignal signal) = 0;
    // True when a running process of `program` listens for TCP connections
    // on `port` (on any address).
    virtual bool Listens(const QString &program, quint16 port) = 0;
    // Blocks for about `milliseconds`.
    virtual void Pause(int milliseconds) = 0;
};

// The controller in use: the system's own until one is installed.
ProcessController &Processes();
// Installs a controller (tests install a fake); an empty pointer returns to
// the system's own.
void SetProcessController(std::unique_ptr<ProcessController> controller);
