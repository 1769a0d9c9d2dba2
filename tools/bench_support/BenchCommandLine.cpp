/*
 * Wraps a QCommandLineParser for the benchmarks: options and positionals are registered first,
 * Process parses and checks them, and the getters then read the parsed values. Process checks
 * --ports and --cases only when AddPortsOption or AddCasesOption ran before it, because those set
 * m_ports and m_caseCount. Every rejected value goes through Fail, which prints the reason and the
 * usage and exits with status 2, so callers never get a bad value back. NextPort hands out ports
 * in turn from m_next, which carries over from one call to the next.
 */
#include "BenchCommandLine.h"

#include <QCoreApplication>
#include <QDir>
#include <QHostAddress>
#include <QTcpServer>

#include <cstdio>
#include <cstdlib>

BenchCommandLine::BenchCommandLine(const QString &description)
{
    m_parser.setApplicationDescription(description);
    m_parser.addHelpOption();
}

void BenchCommandLine::AddOption(const QString &name, const QString &help, const QString &valueName)
{
    m_parser.addOption(QCommandLineOption(name, help, valueName));
}

void BenchCommandLine::AddPositional(const QString &name, const QString &help, const QString &syntax)
{
    m_parser.addPositionalArgument(name, help, syntax);
}

void BenchCommandLine::AddPortsOption()
{
    // Process and NextPort consult --ports only when this flag is set, since the option is
    // otherwise not registered with the parser.
    m_ports = true;
    AddOption(QStringLiteral("ports"),
              QStringLiteral("Listen only on ports FIRST to LAST of 127.0.0.1 (default: any free port)."),
              QStringLiteral("FIRST-LAST"));
}

void BenchCommandLine::AddCasesOption(int count, const QString &note)
{
    m_caseCount = count;
    QStringList all;
    // Every case starts out wanted, so Wants is true for 1 to count unless Process replaces the
    // list; a count of 3 shows "1,2,3" as the default in the help.
    for (int number = 1; number <= count; ++number) {
        all << QString::number(number);
        m_cases << number;
    }
    AddOption(QStringLiteral("cases"),
              QStringLiteral("Only these cases, \",\" between (default all: %1)%2.")
                  .arg(all.join(QLatin1Char(',')), note.isEmpty() ? QString() : QStringLiteral("; ") + note),
              QStringLiteral("LIST"));
}

void BenchCommandLine::Process(const QStringList &arguments)
{
    if (!m_parser.parse(arguments))
        Fail(m_parser.errorText());
    if (m_parser.isSet(QStringLiteral("help"))) {
        std::printf("%s", qPrintable(m_parser.helpText()));
        std::exit(0);
    }
    // "41000-41099" splits into two parts, giving m_first 41000 and m_last 41099; "41000" alone,
    // "5-3" and "0-9" are rejected. Without --ports, m_first stays 0, which NextPort and PortRange
    // read as no range.
    if (m_ports && IsSet(QStringLiteral("ports"))) {
        const QStringList parts = Value(QStringLiteral("ports")).split(QLatin1Char('-'));
        bool firstOk = false, lastOk = false;
        m_first = parts.value(0).toInt(&firstOk);
        m_last = parts.value(1).toInt(&lastOk);
        if (parts.size() != 2 || !firstOk || !lastOk || m_first < 1 || m_last > 65535 || m_first > m_last)
            Fail(QStringLiteral("--ports wants FIRST-LAST, for example 41000-41099"));
        m_next = m_first;
    }
    // A given list replaces the all-cases default: "1,3" with four cases leaves only 1 and 3, an
    // empty item as in "1,,3" fails, and a repeated number is kept twice.
    if (m_caseCount > 0 && IsSet(QStringLiteral("cases"))) {
        m_cases.clear();
        for (const QString &item : Value(QStringLiteral("cases")).split(QLatin1Char(','))) {
            bool ok = false;
            const int number = item.trimmed().toInt(&ok);
            if (!ok || number < 1 || number > m_caseCount)
                Fail(QStringLiteral("--cases wants numbers from 1 to %1, \",\" between").arg(m_caseCount));
            m_cases << number;
        }
    }
}

bool BenchCommandLine::IsSet(const QString &name) const
{
    return m_parser.isSet(name);
}

QString BenchCommandLine::Value(const QString &name) const
{
    return m_parser.value(name);
}

QStringList BenchCommandLine::Positional() const
{
    return m_parser.positionalArguments();
}

int BenchCommandLine::Number(const QString &name, int fallback, int minimum) const
{
    // An absent option returns fallback without checking it against minimum.
    if (!IsSet(name))
        return fallback;
    bool ok = false;
    const int value = Value(name).toInt(&ok);
    if (!ok || value < minimum)
        Fail(QStringLiteral("--%1 wants a whole number of at least %2").arg(name).arg(minimum));
    return value;
}

int BenchCommandLine::PositionalNumber(int index, int fallback, int minimum) const
{
    const QStringList values = Positional();
    if (index >= values.size())
        return fallback;
    bool ok = false;
    const int value = values[index].toInt(&ok);
    if (!ok || value < minimum)
        Fail(QStringLiteral("\"%1\" is not a whole number of at least %2").arg(values[index]).arg(minimum));
    return value;
}

QString BenchCommandLine::Folder(const QString &name) const
{
    if (!IsSet(name))
        return {};
    const QString folder = Value(name);
    // mkpath also makes missing parents and succeeds when the folder already exists; the path
    // returned is absolute, resolved against the current folder.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        Fail(QStringLiteral("cannot make the folder \"%1\"").arg(folder));
    return QDir(folder).absolutePath();
}

quint16 BenchCommandLine::NextPort()
{
    // Port 0 lets the system pick any free port; the probe closes when it goes out of scope, so
    // that port is free again for the caller.
    if (!m_ports || m_first == 0) {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0))
            Fail(QStringLiteral("no free port on 127.0.0.1"));
        return probe.serverPort();
    }
    // m_next moves past each port it tries, busy or not, so later calls resume after the last port
    // returned and never hand out the same port twice.
    while (m_next <= m_last) {
        const auto port = static_cast<quint16>(m_next++);
        QTcpServer probe;
        if (probe.listen(QHostAddress::LocalHost, port))
            return port;
    }
    Fail(QStringLiteral("no free port left in %1-%2").arg(m_first).arg(m_last));
}

std::optional<std::pair<quint16, quint16>> BenchCommandLine::PortRange() const
{
    if (!m_ports || m_first == 0)
        return std::nullopt;
    return std::pair{static_cast<quint16>(m_first), static_cast<quint16>(m_last)};
}

void BenchCommandLine::Fail(const QString &why) const
{
    // The usage follows the reason on stderr, and exit status 2 tells a usage error apart from the
    // 0 that --help exits with.
    std::fprintf(stderr, "%s\n\n%s", qPrintable(why), qPrintable(m_parser.helpText()));
    std::exit(2);
}
