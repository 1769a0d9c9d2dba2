#include "ChildProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <signal.h>

#include <algorithm>

bool ChildProcess::start(const QString &program, const QStringList &arguments,
                         const QString &workingDirectory, const QProcessEnvironment &environment)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        m_process.setWorkingDirectory(workingDirectory);
    if (!environment.isEmpty())
        m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(10000)) {
        m_error = m_process.errorString();
        return false;
    }
    return true;
}

bool ChildProcess::isRunning() const
{
    return m_process.state() != QProcess::NotRunning;
}

void ChildProcess::stop(int graceMs)
{
    if (!isRunning())
        return;
    m_process.terminate();   // SIGTERM to our own child only
    if (!m_process.waitForFinished(graceMs)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

void ChildProcess::kill()
{
    if (!isRunning())
        return;
    m_process.kill();
    m_process.waitForFinished(5000);
}

bool ChildProcess::waitForExit(int timeoutMs)
{
    return m_process.waitForFinished(timeoutMs);
}

QString ChildProcess::output()
{
    m_output += m_process.readAll();
    return QString::fromLocal8Bit(m_output);
}

namespace {
struct PortRange
{
    int first = 0;
    int last = 0;
    int next = 0;
};
PortRange &portRange()
{
    static PortRange range;
    return range;
}
} // namespace

void SetLocalPortRange(quint16 first, quint16 last)
{
    portRange() = PortRange{first, last, first};
}

namespace {
// The first port of the kernel's ephemeral range, from which every port-0
// bind and every outgoing connection draws.
int ephemeralFirst()
{
    QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
    if (range.open(QIODevice::ReadOnly)) {
        const int first = range.readAll().simplified().split(' ').value(0).toInt();
        if (first > 0)
            return first;
    }
    return 32768;
}

// Free on every address: the DCMTK peers listen on all of them.
bool portIsFree(quint16 port)
{
    QTcpServer probe;
    return probe.listen(QHostAddress::AnyIPv4, port);
}
} // namespace

quint16 FreeLocalPort()
{
    PortRange &range = portRange();
    if (range.first != 0) {
        while (range.next <= range.last) {
            const auto port = static_cast<quint16>(range.next++);
            if (portIsFree(port))
                return port;
        }
        return 0;
    }
    // Below the ephemeral range, so that no outgoing connection or port-0 bind
    // of a test running beside takes the port before its server listens; each
    // process starts at a place of its own, 64 ports from its neighbours'.
    constexpr int first = 10000;
    static const int count = std::max(1000, ephemeralFirst() - first);
    static int next = static_cast<int>((QCoreApplication::applicationPid() * 64) % count);
    for (int k = 0; k < count; ++k) {
        const auto port = static_cast<quint16>(first + next++ % count);
        if (portIsFree(port))
            return port;
    }
    return 0;
}

void PrepareDicomTool(QProcess &process)
{
    process.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
}

bool WaitForLocalPort(quint16 port, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, port);
        if (probe.waitForConnected(200))
            return true;
        QThread::msleep(50);
    }
    return false;
}
