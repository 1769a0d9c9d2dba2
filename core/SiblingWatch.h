#pragma once

#include <QString>

#include <functional>

// While a user is logged in the workstation keeps its sibling programs
// running: a watched program that has ended (a crash, a kill from outside) is
// started again with a line in the error log. Restarts of one program are at
// least SiblingRestartMinMs apart; each restart that does not keep running
// for SiblingSteadyMs doubles the wait, up to SiblingRestartMaxMs, so a
// program that cannot run at all (a missing file, a port in use) does not
// fill the log; it is logged once, at the first restart, until it has run
// steadily again. Only a program of this folder counts as running (the process
// control finds no other), and nothing running is ever signalled here.

constexpr int SiblingWatchIntervalMs = 1000;
constexpr int SiblingRestartMinMs = 5000;
constexpr int SiblingRestartMaxMs = 300000;
constexpr int SiblingSteadyMs = 60000;

// Starts watching `program` (the login, once the siblings are up).
void WatchSibling(const QString &program);
// Stops watching it (log-off, shutdown, a failed login): called before the
// program is stopped on purpose.
void UnwatchSibling(const QString &program);
bool IsSiblingWatched(const QString &program);

// One look at every watched program now (the timer's work; tests call it).
void CheckWatchedSiblings();

// The watch's clock in milliseconds; tests replace it. An empty function
// returns to the monotonic clock.
void SetSiblingWatchClock(std::function<qint64()> clock);
// Forgets every watched program and its history (tests).
void ResetSiblingWatch();
