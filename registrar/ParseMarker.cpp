/*
 * Keeps the entries in memory and writes them all to the CrashRecord on every change, each as
 * seven text fields in a fixed order that Leftover reads back. SetReading, SetFiling and
 * SetSuspect replace an entry whole. Remove writes only when something was removed. Writes go
 * through RunLogged, so a failed write is logged and reported as false rather than thrown.
 */
#include "ParseMarker.h"

#include "AtomicFile.h"
#include "DicomUid.h"
#include "ErrorLog.h"

#include <QFile>


namespace {

// Reading is written for Phase::Reading and for any value outside the enum, as phaseOf reads
// unknown text as Reading.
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
    : m_record(inboundFolder + FileName())
{
}

void ParseMarker::SetReading(const QStringList &names)
{
    if (names.isEmpty())
        return;
    for (const QString &name : names) {
        // value() gives a default Entry for a new name, so a first reading starts with no
        // suspicion and zero crashes. An existing entry keeps both but loses its UIDs and paths.
        const Entry before = m_entries.value(name);
        Entry entry;
        entry.suspect = before.suspect;
        entry.crashes = before.crashes;
        m_entries.insert(name, entry);
    }
    save();
}

void ParseMarker::SetFiling(const QString &name, const Entry &filing, Save when)
{
    Entry entry = filing;
    entry.phase = Phase::Filing;
    entry.suspect = false;
    // A file that reaches filing starts over with no suspicion and no crash count.
    entry.crashes = 0;
    m_entries.insert(name, entry);
    if (when == Save::Now)
        save();
}

void ParseMarker::SetSuspect(const QString &name, int crashes)
{
    Entry entry;
    entry.phase = Phase::Suspect;
    entry.suspect = true;
    entry.crashes = crashes;
    m_entries.insert(name, entry);
    save();
}

void ParseMarker::Remove(const QStringList &names)
{
    bool removed = false;
    // Every name is removed before `removed` is tested, so an earlier true result does not skip
    // later removals.
    for (const QString &name : names)
        removed = m_entries.remove(name) || removed;
    if (removed)
        save();
}

QMap<QString, ParseMarker::Entry> ParseMarker::Leftover() const
{
    QMap<QString, Entry> entries;
    const CrashRecord::Entries recorded = m_record.Leftover();
    for (auto it = recorded.cbegin(); it != recorded.cend(); ++it) {
        const QStringList &fields = it.value();
        Entry e;
        e.phase = phaseOf(fields.value(0));
        e.studyUid = fields.value(1);
        e.sopUid = fields.value(2);
        e.databasePath = fields.value(3);
        e.storePath = fields.value(4);
        // Missing fields read as empty, so a short line gives an entry with empty UIDs, no
        // suspicion and zero crashes.
        e.suspect = fields.value(5) == QLatin1String("1");
        e.crashes = fields.value(6).toInt();
        entries.insert(it.key(), e);
    }
    return entries;
}

void ParseMarker::Clear()
{
    m_entries.clear();
    save();
}

bool ParseMarker::save(bool flushed)
{
    CrashRecord::Entries entries;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        // Only names the cycle could have taken: a file name is used as a
        // path, and one holding a tab or line break is never a plain one.
        if (!IsPlainPathComponent(it.key()))
            continue;
        const Entry &e = it.value();
        entries.insert(it.key(), QStringList{phaseText(e.phase), e.studyUid, e.sopUid, e.databasePath, e.storePath,
                                             e.suspect ? QStringLiteral("1") : QStringLiteral("0"),
                                             QString::number(e.crashes)});
    }
    m_record.Reset(entries);
    // A record that cannot be written only weakens the recovery.
    return RunLogged(QStringLiteral("Timer1_Timer"), [&] {
        m_record.Write(flushed ? AtomicFile::Durability::Flushed : AtomicFile::Durability::Unflushed);
    });
}
