/*
 * Logs a listen failure only when it differs from the note file's text or the note is a day old;
 * each tell rewrites the note, and listening deletes it.
 */
#include "ListenFailureNotice.h"

#include "ErrorLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
constexpr qint64 kRetellAfterSeconds = 24 * 3600;
}

bool ListenFailureNotice::shouldTell(const QString &failure)
{
    QFile note(m_notePath);
    if (note.open(QIODevice::ReadOnly)) {
        const bool same = QString::fromUtf8(note.readAll()) == failure;
        const QDateTime told = QFileInfo(note).lastModified();
        note.close();
        // A repeat 23 hours after the last tell is skipped; at 24 hours it is told and the rewrite
        // restarts the day.
        if (same && told.secsTo(QDateTime::currentDateTime()) < kRetellAfterSeconds)
            return false;
    }
    // Without a note (a read-only folder) every failure is told.
    QDir().mkpath(QFileInfo(m_notePath).absolutePath());
    if (note.open(QIODevice::WriteOnly | QIODevice::Truncate))
        note.write(failure.toUtf8());
    return true;
}

void ListenFailureNotice::listening()
{
    QFile::remove(m_notePath);
}

QString ListenFailureNotice::DefaultNotePath()
{
    return QFileInfo(ErrorLogPath()).dir().filePath(QStringLiteral(".haldune-cannot-listen"));
}
