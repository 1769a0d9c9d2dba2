/*
 * Keeps one notifier for the process; the flag is set before the signal goes out.
 */
#include "MergeMode.h"

#include "PatNavForm.h"

MergeModeNotifier &MergeModeSignal()
{
    static MergeModeNotifier notifier;
    return notifier;
}

void SetMergeMode(bool on)
{
    gMergeMode = on;
    emit MergeModeSignal().changed(on);
}
