#pragma once

#include "ProcessController.h"

// Processes as Linux shows them in /proc: the real user id from "status",
// the state from "stat" (Z is a zombie), the executable from the "exe" link;
// a listening socket from "net/tcp" and "net/tcp6" and the "fd" links.
class LinuxProcessController : public ProcessController
{
public:
    QList<qint64> FindProcesses(const QString &program) override;
    void Start(const QString &program) override;
    bool Signal(qint64 pid, const QString &program, StopSignal signal) override;
    bool Listens(const QString &program, quint16 port) override;
    void Pause(int milliseconds) override;

    // True when `pid` is a live (not zombie) process of our user whose
    // executable is the file `executable` (an absolute path).
    static bool IsLiveProcessOf(qint64 pid, const QString &executable);
};
