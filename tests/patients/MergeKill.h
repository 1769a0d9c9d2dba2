#pragma once

#include <PatientMerge.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

// Runs the merge's file work in a child process that SIGKILL ends just before
// the file numbered `killAt` (0-based) is rewritten, as a power loss would
// leave it. True when the child ended so.
inline bool RewriteInAChildKilledAtFile(const MergeJob &job, int killAt)
{
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        SetMergeFileHook([killAt](int index) {
            if (index == killAt)
                ::kill(::getpid(), SIGKILL);
        });
        RewriteMergeFiles(job);
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
