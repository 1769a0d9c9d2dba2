#pragma once

#include "AtomicFile.h"

#include <QMap>
#include <QString>
#include <QStringList>

// A record of work in progress, kept in a small file so that work a stop
// interrupted (a kill, a power loss, a termination signal, a full disk) can be
// finished or undone at the next start. The rule it serves: a change that
// touches both files and rows writes its record first, then puts the files
// in place and flushes them, then commits the rows, then removes its entries.
// Whoever starts next reads what is left (Leftover) and settles each entry.
//
// The record is a set of entries, each a key (unique) and a list of text
// fields; what the fields mean is up to the user. Any text round-trips
// (tabs, line breaks and backslashes are escaped). The file is replaced
// whole through AtomicFile on every Write, so a reader finds the previous or
// the new record, never a mix; it is flushed to the disk (file and folder)
// when asked to. With no entries, Write removes the file.
//
// The registrar keeps the files it reads and files in one (ParseMarker); the
// patient merge keeps the studies it rewrites in another.
class CrashRecord
{
public:
    using Entries = QMap<QString, QStringList>;

    explicit CrashRecord(QString path) : m_path(std::move(path)) {}

    const QString &Path() const { return m_path; }

    // The entries in the file as the last writer left it (empty when there is
    // no file or it cannot be read). Does not touch the entries in memory.
    Entries Leftover() const { return ReadFile(m_path); }
    static Entries ReadFile(const QString &path);

    // The entries in memory, written by Write.
    void Set(const QString &key, const QStringList &fields) { m_entries.insert(key, fields); }
    bool Remove(const QString &key) { return m_entries.remove(key) > 0; }
    bool Contains(const QString &key) const { return m_entries.contains(key); }
    QStringList Fields(const QString &key) const { return m_entries.value(key); }
    const Entries &Current() const { return m_entries; }
    void Reset(const Entries &entries = {}) { m_entries = entries; }

    // Writes the entries in memory as the whole file, or removes the file when
    // there are none. With Durability::Flushed the new record (or its absence)
    // is on the disk when Write returns. Throws AppError; the file then still
    // holds the previous record.
    void Write(AtomicFile::Durability durability) const;

private:
    QString m_path;
    Entries m_entries;
};
