/*
 * Hands every caller the same function-local RepeatedEventLog, built on first use.
 */
#include "ReceiverEvents.h"

RepeatedEventLog &ReceiverEvents()
{
    static RepeatedEventLog log;
    return log;
}
