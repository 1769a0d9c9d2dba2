#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

// Dates and times are stored as text "YYYY-MM-DD HH:MM:SS"; a missing one is
// the zero date 1899-12-30 00:00:00. They are wall-clock values without a
// zone: written from the date and time fields (an invalid date gives the zero
// date), read back as local time, or with the same fields in UTC when local
// time skips that moment (daylight saving).
QString ToDbDateTime(const QDateTime &value);
QString ToDbDateTime(const QDate &date, const QTime &time = QTime(0, 0));
QDateTime FromDbDateTime(const QString &text);  // invalid QDateTime when unparsable
QDateTime ZeroDateTime();
QString ZeroDateTimeText();                     // "1899-12-30 00:00:00"
