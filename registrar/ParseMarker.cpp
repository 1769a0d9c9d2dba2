#include "ParseMarker.h"

#include <QFile>

#include <cstdio>

ParseMarker::ParseMarker(const QString &inboundFolder)
    : m_path(inboundFolder + FileName())
{
}

void ParseMarker::SetReading(const QString &name)
{
    m_entries.insert(name, Entry{Phase::Reading, {}, {}});
    save();
}

void ParseMarker::SetFiling(const QString &name, const QString &studyUid, const QString &sopUid)
{
    m_entries.insert(name, Entry{Phase::Filing, studyUid, sopUid});
    save();
}

void ParseMarker::Remove(const QString &name)
{
    if (m_entries.remove(name))
        save();
}

QMap<QString, ParseMarker::Entry> ParseMarker::Leftover() const
{
    QMap<QString, Entry> entries;
    QFile f(m_path);
    if (!f.open(QIODevice::ReadOnly))
        return entries;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (fields.size() < 2 || fields[1].isEmpty())
            continue;
        Entry e;
        e.phase = fields[0] == QLatin1String("filing") ? Phase::Filing : Phase::Reading;
        if (fields.size() >= 4) {
            e.studyUid = fields[2];
            e.sopUid = fields[3];
        }
        entries.insert(fields[1], e);
    }
    return entries;
}

void ParseMarker::Clear()
{
    m_entries.clear();
    QFile::remove(m_path);
}

void ParseMarker::save() const
{
    if (m_entries.isEmpty()) {
        QFile::remove(m_path);
        return;
    }
    QByteArray text;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = it.value();
        text += (e.phase == Phase::Filing ? QStringLiteral("filing") : QStringLiteral("reading")).toUtf8();
        text += '\t' + it.key().toUtf8() + '\t' + e.studyUid.toUtf8() + '\t' + e.sopUid.toUtf8() + '\n';
    }
    // Written whole under another name, then renamed: a crash leaves either
    // the old or the new record, never half of one. No fsync: the record
    // guards against the process dying, not the machine.
    const QString temporary = m_path + QStringLiteral(".new");
    QFile f(temporary);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    f.write(text);
    f.close();
    std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(m_path).constData());
}
