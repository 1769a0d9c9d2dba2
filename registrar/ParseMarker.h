#pragma once

#include "CrashRecord.h"

#include <QMap>
#include <QString>

// The record of the inbound files sondrix is working on, kept in a small file
// in the inbound folder (".sondrix-parsing", replaced whole on each change).
// A file still named there at the next start was being handled when the
// process died. One that was being read at two crashes in a row is set aside,
// so a file that crashes the DICOM parser cannot stop the registrar at every
// start, while a good file read at the moment of one kill is not: only a
// file read on its own at two stops in a row counts, so files read side by
// side at an outside kill are each read alone afterwards and spared. One being
// filed is finished or undone in the store and database it was being filed
// into, which may belong to another user than the next run's. The record is
// flushed to the disk before files are moved into the store for the entries
// it names, and otherwise written without a flush (it guards against the
// process dying). The file is a CrashRecord.
class ParseMarker
{
public:
    enum class Phase {
        Reading,   // being read and checked; nothing written yet
        Filing,    // preview and move into the store, then the rows
        Suspect    // was being read when a previous run died
    };

    struct Entry
    {
        Phase phase = Phase::Reading;
        QString studyUid;       // known in the Filing phase
        QString sopUid;
        QString databasePath;   // the study database and image store the
        QString storePath;      // file is filed into (Filing phase)
        bool suspect = false;   // read on its own (a stop named it)
        int crashes = 0;        // stops in a row while it was read on its own
    };

    explicit ParseMarker(const QString &inboundFolder);

    static QString FileName() { return QStringLiteral(".sondrix-parsing"); }

    // Whether a change is written at once or with the next one (or SaveNow).
    enum class Save { Now, Later };

    // Keeps the suspicion and crash count of an entry of the same name.
    void SetReading(const QString &name) { SetReading(QStringList{name}); }
    void SetReading(const QStringList &names);
    void SetFiling(const QString &name, const Entry &filing, Save save = Save::Now);
    void SetSuspect(const QString &name, int crashes);
    // The entries in memory.
    const QMap<QString, Entry> &Current() const { return m_entries; }
    void Remove(const QString &name) { Remove(QStringList{name}); }
    void Remove(const QStringList &names);
    // Writes the record and flushes it to the disk: a record of files about to
    // move into the store outlives a power loss too. False (logged) when it
    // could not be written.
    bool SaveNow() { return save(true); }

    // True for a file that was being read when a previous run stopped.
    bool IsSuspect(const QString &name) const { return m_entries.value(name).suspect; }

    // The entries left by the previous run (read from the file).
    QMap<QString, Entry> Leftover() const;
    // Forgets every entry and removes the file.
    void Clear();

    // Removes the file's entry when it goes out of scope, unless released
    // (the entry then lives on until Remove).
    class Guard
    {
    public:
        Guard(ParseMarker &marker, QString name) : m_marker(marker), m_name(std::move(name)) {}
        ~Guard() { if (m_active) m_marker.Remove(m_name); }
        Guard(const Guard &) = delete;
        Guard &operator=(const Guard &) = delete;
        void Release() { m_active = false; }
    private:
        ParseMarker &m_marker;
        QString m_name;
        bool m_active = true;
    };

private:
    bool save(bool flushed = false);

    CrashRecord m_record;
    QMap<QString, Entry> m_entries;
};
