#pragma once

#include <QtGlobal>

// The CPU time (user and system, utime + stime of /proc/PID/stat) a process
// has used so far, in ms; -1 when it cannot be read.
qint64 ProcessCpuMs(qint64 pid);
