#pragma once

#include <QDateTime>

#include <functional>

// The workstation's idea of "now" (local time): the day of an SMPTE
// acknowledgement and the day a login looks it up. Tests replace it.
QDateTime WorkstationNow();
// An empty function returns to the system clock.
void SetWorkstationClock(std::function<QDateTime()> clock);
