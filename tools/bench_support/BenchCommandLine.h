#pragma once

// The command line of a benchmark: --help prints the usage and ends the
// program without measuring anything; a folder option names a folder that is
// made when it does not exist; --ports FIRST-LAST keeps every port the
// benchmark listens on (or has a peer listen on) within a range.

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

class BenchCommandLine
{
public:
    // `description`: what the benchmark measures, printed with the usage.
    explicit BenchCommandLine(const QString &description);

    void AddOption(const QString &name, const QString &help, const QString &valueName = {});
    void AddPositional(const QString &name, const QString &help, const QString &syntax = {});
    // --ports FIRST-LAST (default: any free port).
    void AddPortsOption();
    // --cases LIST: which of the benchmark's cases 1 to `count` run (default
    // all); `note` ends the option's help.
    void AddCasesOption(int count, const QString &note = {});

    // Parses the program's arguments; --help prints usage to stdout and
    // exits 0, a bad argument prints why and the usage to stderr and exits 2.
    void Process(const QStringList &arguments);

    bool IsSet(const QString &name) const;
    QString Value(const QString &name) const;
    QStringList Positional() const;
    // A whole number option or positional value at least `minimum`; a bad
    // one ends the program as Process does.
    int Number(const QString &name, int fallback, int minimum) const;
    int PositionalNumber(int index, int fallback, int minimum) const;
    // Whether case `number` runs (AddCasesOption).
    bool Wants(int number) const { return m_cases.contains(number); }
    // The folder an option names, made when missing (with its parents);
    // empty when the option is not given. Ends the program when it cannot
    // be made.
    QString Folder(const QString &name) const;

    // A port on 127.0.0.1 that nothing listens on, from --ports when given
    // (each call the next free one), else any free one. Ends the program
    // when the range has no free port left.
    quint16 NextPort();
    // The range --ports gave; nullopt when none.
    std::optional<std::pair<quint16, quint16>> PortRange() const;

    [[noreturn]] void Fail(const QString &why) const;

private:
    QCommandLineParser m_parser;
    bool m_ports = false;
    int m_caseCount = 0;
    QList<int> m_cases;
    int m_first = 0;
    int m_last = 0;
    int m_next = 0;
};
