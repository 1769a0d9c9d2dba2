#pragma once

#include <QString>

// The used-disc-space figure of the patient manager: the program folder
// (every profile and image store lies below it) against the free space of its
// drive, both in whole gibibytes (halves to even).
struct DiscFigures
{
    qint64 folderGiB = 0;
    qint64 freeGiB = 0;
    // folder / (folder + free) in whole per cent (halves to even); 0 when
    // both are 0.
    int percent = 0;
};

// Whole gibibytes of a byte count, halves to even.
qint64 WholeGiB(qint64 bytes);
int UsedPercent(qint64 folderGiB, qint64 freeGiB);
// Walks the folder; slow on a big store, so callers run it off the UI thread.
DiscFigures ComputeDiscFigures(const QString &folder);
