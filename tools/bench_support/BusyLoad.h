#pragma once

// Another process that keeps a number of threads busy beside a benchmark, as
// other programs load a reading station: the benchmark's own program started
// again with --busy-threads N, spinning until it is stopped (by its process
// id) or the benchmark ends.

#include <QProcess>

class BusyLoad
{
public:
    // Call first in main(): when the arguments are --busy-threads N, spins N
    // threads and never returns; otherwise does nothing.
    static void RunIfAsked(int argc, char **argv);

    BusyLoad() = default;
    ~BusyLoad() { Stop(); }
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

    // Starts the process and returns once its threads spin; false when it
    // did not start.
    bool Start(int threads);
    void Stop();
    bool Running() const { return m_process.state() != QProcess::NotRunning; }

private:
    QProcess m_process;
};
