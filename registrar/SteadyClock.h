#pragma once

#include <QtGlobal>

#include <functional>

// Milliseconds of a steady clock, by which the parts of the registrar time
// what they see; a test gives its own.
using SteadyClockMs = std::function<qint64()>;

// The system's steady clock, in milliseconds.
qint64 SteadyNowMs();
// `clock`, or the system's when none is given.
SteadyClockMs SteadyClockOr(SteadyClockMs clock);
