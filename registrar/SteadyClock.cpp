/*
 * Reads the steady clock in milliseconds, and substitutes it when a caller's clock function is
 * empty.
 */
#include "SteadyClock.h"

#include <chrono>

qint64 SteadyNowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SteadyClockMs SteadyClockOr(SteadyClockMs clock)
{
    return clock ? std::move(clock) : SteadyClockMs(SteadyNowMs);
}
