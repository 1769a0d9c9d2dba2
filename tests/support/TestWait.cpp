#include "TestWait.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include <sys/syscall.h>

bool WaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // After the timeout the condition is checked once more, so a condition that turned true during
    // the last sleep still counts.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return condition();
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    return true;
}

namespace {

// Whether the main thread of `pid` is blocked in poll now.
bool blockedInPoll(qint64 pid)
{
    QFile call(QStringLiteral("/proc/%1/syscall").arg(pid));
    if (!call.open(QIODevice::ReadOnly))
        return false;
    bool isNumber = false;
    // The first field of /proc/PID/syscall is the number of the call the thread is blocked in, or
    // a word such as "running".
    const long number = call.readAll().split(' ').value(0).trimmed().toLong(&isNumber);
    if (!isNumber)
        return false;   // "running", or nothing readable
#ifdef SYS_poll
    if (number == SYS_poll)
        return true;
#endif
    return number == SYS_ppoll;
}

} // namespace

bool WaitUntilWaitingForEvents(qint64 pid, int timeoutMs)
{
    const QString process = QStringLiteral("/proc/%1").arg(pid);
    int sightings = 0;
    bool ended = false;
    WaitUntil([&] {
        ended = !QFile::exists(process);
        // Any look that does not find the process in poll resets the count, so two looks in a row,
        // about 20 ms apart, are needed; a process that has gone ends the wait at once.
        sightings = !ended && blockedInPoll(pid) ? sightings + 1 : 0;
        return ended || sightings >= 2;
    }, timeoutMs);
    return !ended && sightings >= 2;
}
