#include "ParseMarker.h"

#include "AtomicFile.h"
#include "DicomUid.h"
#include "ErrorLog.h"

#include <QFile>

#include <algorithm>

namespace {

QString phaseText(ParseMarker::Phase phase)
{
    switch (phase) {
    case ParseMarker::Phase::Filing:
        return QStringLiteral("filing");
    case ParseMarker::Phase::Suspect:
        return QStringLiteral("suspect");
    case ParseMarker::Phase::Reading:
        break;
    }
    return QStringLiteral("reading");
}

ParseMarker::Phase phaseOf(const QString &text)
{
    if (text == QLatin1String("filing"))
        return ParseMarker::Phase::Filing;
    if (text == QLatin1String("suspect"))
        return ParseMarker::Phase::Suspect;
    return ParseMarker::Phase::Reading;
}

} // namespace

ParseMarker::ParseMarker(const QString &inboundFolder)
    : m_path(inboundFolder + FileName())
{
}

void ParseMarker::SetReading(const QStringList &names)
{
    if (names.isEmpty())
        return;
    for (const QString &name : names) {
        Entry entry;
        entry.crashes = m_entries.value(name).crashes;
        m_entries.insert(name, entry);
    }
    save();
}

void ParseMarker::SetFiling(const QString &name, const Entry &filing, Save when)
{
    Entry entry = filing;
    entry.phase = Phase::Filing;
    entry.crashes = 0;
    m_entries.insert(name, entry);
    if (when == Save::Now)
        save();
}

void ParseMarker::SetSuspect(const QString &name, int crashes)
{
    Entry entry;
    entry.phase = Phase::Suspect;
    entry.crashes = crashes;
    m_entries.insert(name, entry);
    save();
}

void ParseMarker::Remove(const QStringList &names)
{
    bool removed = false;
    for (const QString &name : names)
        removed = m_entries.remove(name) || removed;
    if (removed)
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
        e.phase = phaseOf(fields[0]);
        e.studyUid = fields.value(2);
        e.sopUid = fields.value(3);
        e.databasePath = fields.value(4);
        e.storePath = fields.value(5);
        e.crashes = fields.value(6).toInt();
        entries.insert(fields[1], e);
    }
    return entries;
}

void ParseMarker::Clear()
{
    m_entries.clear();
    QFile::remove(m_path);
}

void ParseMarker::save(bool flushed) const
{
    if (m_entries.isEmpty()) {
        QFile::remove(m_path);
        return;
    }
    QByteArray text;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry &e = it.value();
        const QStringList fields{phaseText(e.phase), it.key(), e.studyUid, e.sopUid, e.databasePath, e.storePath,
                                 QString::number(e.crashes)};
        // A tab or line break inside a field would read back as other
        // fields or entries: such an entry is not recorded at all.
        if (!IsPlainPathComponent(it.key())
            || std::any_of(fields.cbegin(), fields.cend(), [](const QString &field) {
                   return field.contains(QLatin1Char('\t')) || field.contains(QLatin1Char('\n'))
                          || field.contains(QLatin1Char('\r'));
               }))
            continue;
        text += fields.join(QLatin1Char('\t')).toUtf8() + '\n';
    }
    // A record that cannot be written only weakens the recovery.
    RunLogged(QStringLiteral("Timer1_Timer"), [&] {
        WriteFileAtomically(m_path, text,
                            flushed ? AtomicFile::Durability::Flushed : AtomicFile::Durability::Unflushed);
    });
}
