#pragma once

#include <QMap>
#include <QString>

// The record of the inbound files sondrix is working on, kept in a small file
// in the inbound folder (".sondrix-parsing", replaced atomically on each
// change). A file still named there at the next start was being handled when
// the process died: one that died in the reader is set aside, so a file that
// crashes the DICOM parser cannot stop the registrar at every start.
class ParseMarker
{
public:
    enum class Phase {
        Reading,   // being read and checked; no rows yet
        Filing     // rows being written or written; preview and move follow
    };

    struct Entry
    {
        Phase phase = Phase::Reading;
        QString studyUid;   // known in the Filing phase
        QString sopUid;
    };

    explicit ParseMarker(const QString &inboundFolder);

    static QString FileName() { return QStringLiteral(".sondrix-parsing"); }

    void SetReading(const QString &name);
    void SetFiling(const QString &name, const QString &studyUid, const QString &sopUid);
    void Remove(const QString &name);

    // The entries left by the previous run (read from the file).
    QMap<QString, Entry> Leftover() const;
    // Forgets every entry and removes the file.
    void Clear();

private:
    void save() const;

    QString m_path;
    QMap<QString, Entry> m_entries;
};
