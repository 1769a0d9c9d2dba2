#include "DbDateTime.h"

// Dates are written from their date and time fields, never through the
// instant: a local wall-clock time that daylight saving skips is an invalid
// QDateTime in Qt, yet a DICOM time may well name it.
QString ToDbDateTime(const QDateTime &value)
{
    return ToDbDateTime(value.date(), value.time());
}

QString ToDbDateTime(const QDate &date, const QTime &time)
{
    if (!date.isValid())
        return ZeroDateTimeText();
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
        + (time.isValid() ? time : QTime(0, 0)).toString(QStringLiteral("HH:mm:ss"));
}

QDateTime FromDbDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString datePart = trimmed.left(10);
    QString timePart = trimmed.mid(10);
    const QDate date = QDate::fromString(datePart, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        // "yyyy-MM-dd HH:mm:ss", also with a 'T', without seconds or with
        // milliseconds, as SQLite's own date functions and hand edits write it.
        if (timePart.at(0) != QLatin1Char(' ') && timePart.at(0) != QLatin1Char('T'))
            return {};
        timePart = timePart.mid(1);
        time = QTime();
        for (const char *format : {"HH:mm:ss", "HH:mm:ss.zzz", "HH:mm"}) {
            time = QTime::fromString(timePart, QLatin1String(format));
            if (time.isValid())
                break;
        }
        if (!time.isValid())
            return {};
    }
    const QDateTime local(date, time);
    if (local.isValid())
        return local;
    // A wall-clock time that local time skips: keep its fields.
    return QDateTime(date, time, Qt::UTC);
}

QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString ZeroDateTimeText()
{
    return QStringLiteral("1899-12-30 00:00:00");
}
