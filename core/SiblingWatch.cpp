/*
 * Keeps watched sibling programs running. A timer owned by the application fires every
 * SiblingWatchIntervalMs, and CheckWatchedSiblings looks at each program, restarting one that has
 * gone after a doubling wait. All state lives in one static WatchState: the watched programs, an
 * optional test clock and the timer. Watching, unwatching and resetting call updateTimer, which
 * runs the timer only while something is watched.
 */
#include "SiblingWatch.h"

#include "ProcessController.h"

#include <AppError.h>
#include <ErrorLog.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <map>
#include <optional>

namespace {

const QString kSource = QStringLiteral("mGlobal SiblingWatch");

struct Watched
{
    qint64 nextStartAllowedMs = 0;      // no restart before this moment
    qint64 delayMs = SiblingRestartMinMs;
    // Set at the first look that finds the program running, cleared when it is found gone.
    std::optional<qint64> runningSinceMs;
    int restartsThisEpisode = 0;        // since it last ran steadily
};

struct WatchState
{
    std::map<QString, Watched> programs;
    std::function<qint64()> clock;
    QPointer<QTimer> timer;
};

WatchState &state()
{
    static WatchState s;
    return s;
}

qint64 nowMs()
{
    if (state().clock)
        return state().clock();
    // Without a test clock, times count from the first call here.
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed();
}

// The timer lives with the application object, so it is gone before Qt is.
void updateTimer()
{
    WatchState &s = state();
    // Without an application object no timer is made; watching is still recorded and checks can be
    // run by hand.
    if (!s.timer && QCoreApplication::instance()) {
        s.timer = new QTimer(QCoreApplication::instance());
        s.timer->setInterval(SiblingWatchIntervalMs);
        QObject::connect(s.timer, &QTimer::timeout, [] { CheckWatchedSiblings(); });
    }
    if (!s.timer)
        return;
    if (s.programs.empty())
        s.timer->stop();
    else if (!s.timer->isActive())
        s.timer->start();
}

void check(const QString &program, Watched &watched, qint64 now)
{
    ProcessController &processes = Processes();
    if (!processes.FindProcesses(program).isEmpty()) {
        if (!watched.runningSinceMs)
            watched.runningSinceMs = now;
        else if (now - *watched.runningSinceMs >= SiblingSteadyMs) {
            watched.delayMs = SiblingRestartMinMs;
            watched.restartsThisEpisode = 0;
        }
        return;
    }
    watched.runningSinceMs.reset();
    if (now < watched.nextStartAllowedMs)
        return;
    // The first restart comes at once, and the next ones are allowed 5 s, 10 s, 20 s and so on
    // apart, up to 300 s.
    watched.nextStartAllowedMs = now + watched.delayMs;
    watched.delayMs = qMin(watched.delayMs * 2, static_cast<qint64>(SiblingRestartMaxMs));
    // One line per episode: a program that cannot run at all (a port in use)
    // would otherwise add one at every try.
    if (watched.restartsThisEpisode++ == 0)
        LogError(ErrorNumber::FileNotFound,
                 QStringLiteral("%1 is not running while a user is logged in; starting it again").arg(program), kSource);
    RunLogged(kSource, [&] { processes.Start(program); });
}

} // namespace

void WatchSibling(const QString &program)
{
    WatchState &s = state();
    // Watching a program already watched keeps its wait and restart history.
    if (s.programs.find(program) == s.programs.end())
        s.programs.emplace(program, Watched{});
    updateTimer();
}

void UnwatchSibling(const QString &program)
{
    state().programs.erase(program);
    updateTimer();
}

bool IsSiblingWatched(const QString &program)
{
    return state().programs.count(program) > 0;
}

void CheckWatchedSiblings()
{
    const qint64 now = nowMs();
    // Each program is checked inside its own RunLogged, so a failure for one does not stop the
    // look at the others; all share one now.
    for (auto &[program, watched] : state().programs)
        RunLogged(kSource, [&] { check(program, watched, now); });
}

void SetSiblingWatchClock(std::function<qint64()> clock)
{
    state().clock = std::move(clock);
}

void ResetSiblingWatch()
{
    state().programs.clear();
    updateTimer();
}
