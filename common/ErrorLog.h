#pragma once

#include "AppError.h"

#include <QDateTime>
#include <QString>

#include <exception>
#include <functional>

// The append-only error log of each program, below the program folder in
// "Logs/". One line per call: local date and time, the error number, the
// description and the caller's source text, in print zones 14 characters wide.
// A live log above 1000000 bytes is first moved to "<stem><yyyymmddhhnnss>.log";
// of those rotated logs the newest 10 are kept and older ones removed.
// Haldune is the storage receiver; its log is "haldune_error.log".
enum class ErrorLogProgram { Qarvel, Sondrix, Haldune };

// Chooses the log file names; qarvel's are the default.
void SetErrorLogProgram(ErrorLogProgram program);

// Appends one line. Never fails and never throws: a step that fails is skipped.
// Safe to call from several threads.
void LogError(int number, const QString &description, const QString &source);

// The formatted line without its line end (exposed for tests).
QString FormatErrorLogLine(const QDateTime &when, int number, const QString &description,
                           const QString &source);

QString GetDateStamp();        // "yyyymmdd"
QString GetTimeOfDayStamp();   // "hhnnss", hour 0 to 23
QString GetTimeStampText();    // GetDateStamp() + GetTimeOfDayStamp()

// The clock of the log; tests replace it. An empty function restores the real one.
void SetErrorLogClock(std::function<QDateTime()> clock);

// Path of the live log of the configured program.
QString ErrorLogPath();

// Inside a catch block: writes the error being handled to the log with
// `source`, its number and description for our own errors.
void LogCurrentException(const QString &source);

// Runs `body` the way a procedure with an error handler runs: an error it
// raises is written to the log with `source` and ends the procedure there.
// True when the body ran through.
template <class F>
bool RunLogged(const QString &source, F &&body)
{
    try {
        body();
        return true;
    } catch (...) {
        LogCurrentException(source);
    }
    return false;
}
