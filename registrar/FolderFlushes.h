#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// Folders whose new or removed names are flushed to the disk together: once
// for a whole batch, not once per file. A file moved by a copy (to another
// file system, or a file that has other names) keeps its source until the
// copy's folder is flushed, so that a power cut finds the file in one place
// or in both, never in neither.
class FolderFlushes
{
public:
    void Add(const QString &folder) { m_folders.insert(folder); }
    void Add(const FolderFlushes &other);
    // `source` goes at the next FlushAll, once the folders are flushed, if
    // its `copy` is still there then (a copy undone meanwhile keeps it).
    void RemoveAfterFlush(const QString &source, const QString &copy) { m_removals.append({source, copy}); }
    // Flushes every folder added since the last call, then removes the
    // sources of the copies. Throws AppError.
    void FlushAll();

private:
    QSet<QString> m_folders;
    QList<QPair<QString, QString>> m_removals;   // source, copy
};
