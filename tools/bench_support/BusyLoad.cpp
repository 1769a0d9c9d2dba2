/*
 * Lets a benchmark program serve as its own load generator. Start relaunches the running
 * executable with --busy-threads N; in that child, RunIfAsked spins N threads and prints
 * "spinning", and Start returns once that line arrives. Stop kills the child, and the destructor
 * calls Stop.
 */
#include "BusyLoad.h"

#include <QCoreApplication>

#include <sys/prctl.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

void BusyLoad::RunIfAsked(int argc, char **argv)
{
    if (argc != 3 || std::strcmp(argv[1], "--busy-threads") != 0)
        return;
    // Never outlives the benchmark that started it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A zero, negative or non-numeric count still spins one thread.
    const int threads = std::max(1, std::atoi(argv[2]));
    static std::atomic<unsigned long> sink{0};
    std::vector<std::thread> spinning;
    for (int i = 0; i < threads; ++i)
        spinning.emplace_back([] {
            unsigned long x = 1;
            for (;;) {
                for (int k = 0; k < 1000000; ++k)
                    x = x * 6364136223846793005ul + 1442695040888963407ul;
                // Feeding the result into a shared atomic keeps each thread's arithmetic from
                // being dead work.
                sink.fetch_add(x & 1, std::memory_order_relaxed);
            }
        });
    std::printf("spinning\n");
    std::fflush(stdout);
    for (auto &thread : spinning)
        thread.join();
    std::exit(0);
}

bool BusyLoad::Start(int threads)
{
    // Stopping first makes a second Start replace the running process, not add another.
    Stop();
    m_process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--busy-threads"), QString::number(threads)});
    if (!m_process.waitForStarted(10000))
        return false;
    // Each wait allows 10 seconds for the "spinning" line; if no output arrives in that time,
    // Start returns false.
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(10000))
            return false;
    return true;
}

void BusyLoad::Stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.kill();   // QProcess signals its own child by process id
    m_process.waitForFinished(10000);
}
