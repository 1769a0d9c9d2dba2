/*
 * Batches folder flushes and source removals so that one flush covers many files: Add merges
 * another batch's folders and pending removals, and FlushAll syncs the folders before any source
 * is removed.
 */
#include "FolderFlushes.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "StoreFiles.h"

#include <QFileInfo>

#include <utility>

void FolderFlushes::Add(const FolderFlushes &other)
{
    m_folders.unite(other.m_folders);
    m_removals.append(other.m_removals);
}

QList<UnremovedSource> FolderFlushes::FlushAll()
{
    // The folder set is emptied up front, but the removals are taken only after every folder has
    // synced, so a throw from SyncFolder leaves them queued.
    const QSet<QString> folders = std::exchange(m_folders, {});
    for (const QString &folder : folders)
        SyncFolder(folder);
    // Only now are the copies' names on the disk.
    QList<UnremovedSource> unremoved;
    for (const auto &[source, copy] : std::exchange(m_removals, {})) {
        // A copy already undone keeps its source in place.
        if (!QFileInfo::exists(copy))
            continue;
        try {
            ForceRemoveFile(source);
        } catch (const AppError &error) {
            unremoved.append({source, error.number(), error.description()});
        }
    }
    return unremoved;
}

void FolderFlushes::FlushAllRemovingEverySource()
{
    const QList<UnremovedSource> unremoved = FlushAll();
    if (!unremoved.isEmpty())
        throw AppError(unremoved.first().number, unremoved.first().description);
}
