#include "ErrorLog.h"

#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

#include <cstdio>

namespace {

constexpr qint64 kRotationThreshold = 1000000;
// Rotated logs kept beside the live one; older ones are removed, so a flood
// of errors cannot fill the disk (about 11 MB per program at most).
constexpr int kKeptRotatedLogs = 10;
constexpr int kPrintZone = 14;

struct LogState {
    QMutex mutex;
    ErrorLogProgram program = ErrorLogProgram::Qarvel;
    std::function<QDateTime()> clock;
};

LogState &state()
{
    static LogState s;
    return s;
}

QDateTime now()
{
    auto &s = state();
    return s.clock ? s.clock() : QDateTime::currentDateTime();
}

QString liveName(ErrorLogProgram p)
{
    switch (p) {
    case ErrorLogProgram::Sondrix:
        return QStringLiteral("sondrix_error.log");
    case ErrorLogProgram::Haldune:
        return QStringLiteral("haldune_error.log");
    case ErrorLogProgram::Qarvel:
        break;
    }
    return QStringLiteral("Error.log");
}

QString rotatedStem(ErrorLogProgram p)
{
    switch (p) {
    case ErrorLogProgram::Sondrix:
        return QStringLiteral("sondrix_error");
    case ErrorLogProgram::Haldune:
        return QStringLiteral("haldune_error");
    case ErrorLogProgram::Qarvel:
        break;
    }
    return QStringLiteral("error");
}

QString logFolder()
{
    return ProgramFolder() + QStringLiteral("Logs/");
}

// Pads to the start of the next print zone, as a comma in a print statement does.
void padToNextZone(QString &line)
{
    const int next = (line.size() / kPrintZone + 1) * kPrintZone;
    line += QString(next - line.size(), ' ');
}

// The date and time as digits, made from the numbers alone: the log is also
// written from std::atexit (the display lost), when Qt's calendars may
// already be gone and QDateTime::toString() gives an empty text.
enum class Layout { Stamp, Line };
QString digitsOf(const QDateTime &t, Layout layout)
{
    const QDate date = t.date();
    const QTime time = t.time();
    char text[40] = {};
    std::snprintf(text, sizeof text,
                  layout == Layout::Line ? "%04d-%02d-%02d %02d:%02d:%02d" : "%04d%02d%02d%02d%02d%02d", date.year(),
                  date.month(), date.day(), time.hour(), time.minute(), time.second());
    return QString::fromLatin1(text);
}

QString stampOf(const QDateTime &t)
{
    return digitsOf(t, Layout::Stamp);
}

// Removes the oldest rotated logs of `stem` beyond the number kept. The
// stamp in the name orders them, so only names of exactly that form count.
void removeOldRotatedLogs(const QString &folder, const QString &stem)
{
    const QRegularExpression rotatedName(QRegularExpression::anchoredPattern(
        QRegularExpression::escape(stem) + QStringLiteral("[0-9]{14}\\.log")));
    QStringList rotated;
    for (const QString &name : QDir(folder).entryList({stem + QStringLiteral("*.log")}, QDir::Files | QDir::Hidden))
        if (rotatedName.match(name).hasMatch())
            rotated << name;
    rotated.sort();
    for (qsizetype i = 0; i + kKeptRotatedLogs < rotated.size(); ++i)
        QFile::remove(folder + rotated[i]);
}

} // namespace

void SetErrorLogProgram(ErrorLogProgram program)
{
    QMutexLocker lock(&state().mutex);
    state().program = program;
}

void SetErrorLogClock(std::function<QDateTime()> clock)
{
    QMutexLocker lock(&state().mutex);
    state().clock = std::move(clock);
}

QString ErrorLogPath()
{
    return logFolder() + liveName(state().program);
}

QString FormatErrorLogLine(const QDateTime &when, int number, const QString &description,
                           const QString &source)
{
    QString line = digitsOf(when, Layout::Line);
    padToNextZone(line);
    line += (number < 0 ? QString::number(number) : ' ' + QString::number(number)) + ' ';
    padToNextZone(line);
    line += description;
    padToNextZone(line);
    line += source;
    return line;
}

QString GetDateStamp()
{
    return stampOf(now()).left(8);
}

QString GetTimeOfDayStamp()
{
    return stampOf(now()).mid(8);
}

QString GetTimeStampText()
{
    return stampOf(now());
}

void LogError(int number, const QString &description, const QString &source)
{
    try {
        QMutexLocker lock(&state().mutex);
        const QDateTime when = now();
        const QString folder = logFolder();
        QDir().mkpath(folder);

        // One name for the size test and the write, so rotation happens on a
        // case-sensitive file system too.
        const QString live = folder + liveName(state().program);
        const QFileInfo info(live);
        if (info.exists() && info.size() > kRotationThreshold) {
            const QString rotated = folder + rotatedStem(state().program) + stampOf(when) + QStringLiteral(".log");
            if (!QFileInfo::exists(rotated) && QFile::rename(live, rotated))
                removeOldRotatedLogs(folder, rotatedStem(state().program));
        }

        QFile f(live);
        if (f.open(QIODevice::Append)) {
            f.write((FormatErrorLogLine(when, number, description, source) + QStringLiteral("\r\n")).toUtf8());
            f.close();
        }
    } catch (...) {
        // The log never fails its caller.
    }
}

void LogCurrentException(const QString &source)
{
    try {
        throw;
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), source);
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), source);
    } catch (...) {
        LogError(0, QStringLiteral("Unknown error"), source);
    }
}
