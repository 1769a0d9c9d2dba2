/*
 * Returns the local time from a replacement function while one is installed, and from the system
 * clock otherwise.
 */
#include "WorkstationClock.h"

namespace {
std::function<QDateTime()> &installedClock()
{
    static std::function<QDateTime()> installed;
    return installed;
}
}

QDateTime WorkstationNow()
{
    return installedClock() ? installedClock()() : QDateTime::currentDateTime();
}

void SetWorkstationClock(std::function<QDateTime()> replacement)
{
    installedClock() = std::move(replacement);
}
