#pragma once

#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// The source of a copy that could not be removed once its copy was on the
// disk (a file of another owner in a sticky folder, say): the copy is filed
// all the same, and the source stays where it is. Its trouble is its own.
struct UnremovedSource
{
    QString path;
    int number = 0;
    QString description;   // "Cannot remove <path>: <why>"
};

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
    // sources of the copies. A source that cannot be removed stays, and is
    // given back. Throws AppError when a folder cannot be flushed (the
    // sources then stay for the next call).
    [[nodiscard]] QList<UnremovedSource> FlushAll();
    // FlushAll where every source must go: throws AppError for the first that
    // cannot.
    void FlushAllRemovingEverySource();

private:
    QSet<QString> m_folders;
    QList<QPair<QString, QString>> m_removals;   // source, copy
};
