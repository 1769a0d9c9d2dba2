#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

// A program a test starts (a peer such as storescp or dcmqrscp, or one of our
// own executables). It is always stopped by its own process id when the object
// goes: SIGTERM, a bounded wait, then SIGKILL. Nothing else is ever signalled.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // Starts the program; false (with error()) when it did not start. It
    // gets `environment` when one is given, else the test's own.
    bool start(const QString &program, const QStringList &arguments,
               const QString &workingDirectory = QString(),
               const QProcessEnvironment &environment = QProcessEnvironment());
    // Stops it (SIGTERM, up to `graceMs`, then SIGKILL); safe to call twice.
    void stop(int graceMs = 3000);
    // Ends it at once with SIGKILL (for crash tests).
    void kill();
    bool isRunning() const;
    qint64 pid() const { return m_process.processId(); }
    QString error() const { return m_error; }
    QString output();   // what it printed so far (stdout and stderr)
    bool waitForExit(int timeoutMs);
    int exitCode() const { return m_process.exitCode(); }

private:
    QProcess m_process;
    QString m_error;
    QByteArray m_output;
};

// Readies a DCMTK command-line peer (storescu and the like): one channel for
// its output, and Nagle's algorithm off (TCP_NODELAY=1), which Debian's
// DCMTK leaves on and which costs about 45 ms a response.
void PrepareDicomTool(QProcess &process);

// A free TCP port on every address (bound and released; good enough for
// tests): below the kernel's ephemeral range, a different one at each call,
// or from the range set with SetLocalPortRange when one is set (each call the
// next free one of it, 0 when none is left).
quint16 FreeLocalPort();
// Keeps FreeLocalPort within first..last (benchmarks given a port range).
void SetLocalPortRange(quint16 first, quint16 last);
// Waits until something accepts connections on 127.0.0.1:`port`; false when
// nothing did within `timeoutMs`.
bool WaitForLocalPort(quint16 port, int timeoutMs);
