#pragma once

#include <QtGlobal>

#include <functional>

// Polls `condition`, keeping the event loop running, until it holds or
// `timeoutMs` passes; returns its last value.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs);

// Waits until the process `pid` waits for events: its main thread is blocked
// in poll (as an event loop with nothing to do) at two looks in a row. False
// when that did not come within `timeoutMs` (or the process ended).
bool WaitUntilWaitingForEvents(qint64 pid, int timeoutMs);
