#pragma once

#include <AppError.h>
#include <ProcessController.h>

#include <QStringList>

#include <functional>
#include <vector>

// Sibling processes in memory, on a clock that only Pause() moves. Each
// process ends a chosen time after its termination request (or never), and
// at once on a kill unless it is made unkillable.
class FakeProcessController : public ProcessController
{
public:
    struct Process
    {
        qint64 pid = 0;
        QString program;
        int termDelayMs = 0;      // negative: ignores termination requests
        bool unkillable = false;
        bool alive = true;
        qint64 endsAt = -1;       // clock time at which a terminated one goes
    };

    QList<qint64> FindProcesses(const QString &program) override
    {
        QList<qint64> found;
        for (Process &p : processes) {
            if (p.alive && p.endsAt >= 0 && now >= p.endsAt)
                p.alive = false;
            if (p.alive && p.program == program)
                found.append(p.pid);
        }
        return found;
    }

    void Start(const QString &program) override
    {
        if (onStart)
            onStart(program);
        if (failingStarts.contains(program))
            throw AppErrorForFake(program);
        Process p;
        p.pid = nextPid++;
        p.program = program;
        p.termDelayMs = nextTermDelayMs;
        processes.push_back(p);
        events << QStringLiteral("start %1 @%2").arg(program).arg(now);
    }

    bool Signal(qint64 pid, const QString &program, StopSignal signal) override
    {
        for (Process &p : processes) {
            if (p.pid != pid || !p.alive || p.program != program)
                continue;
            if (signal == StopSignal::Kill) {
                events << QStringLiteral("kill %1 @%2").arg(program).arg(now);
                if (!p.unkillable)
                    p.alive = false;
            } else {
                events << QStringLiteral("term %1 @%2").arg(program).arg(now);
                if (p.termDelayMs >= 0 && p.endsAt < 0)
                    p.endsAt = now + p.termDelayMs;
            }
            return true;
        }
        return false;
    }

    // A running program listens on any port but those taken by others.
    bool Listens(const QString &program, quint16 port) override
    {
        return running(program) > 0 && !portsInUse.contains(port);
    }

    void Pause(int milliseconds) override { now += milliseconds; }

    // A process that runs already (started by someone before the test).
    qint64 addRunning(const QString &program, int termDelayMs = 0, bool unkillable = false)
    {
        Process p;
        p.pid = nextPid++;
        p.program = program;
        p.termDelayMs = termDelayMs;
        p.unkillable = unkillable;
        processes.push_back(p);
        return p.pid;
    }

    int running(const QString &program) { return static_cast<int>(FindProcesses(program).size()); }

    static AppError AppErrorForFake(const QString &program)
    {
        return AppError(ErrorNumber::FileNotFound, QStringLiteral("Cannot start %1").arg(program));
    }

    std::vector<Process> processes;
    QStringList events;
    QStringList failingStarts;
    QList<quint16> portsInUse;   // another program listens there
    std::function<void(const QString &)> onStart;
    int nextTermDelayMs = 0;
    qint64 nextPid = 1000;
    qint64 now = 0;
};
