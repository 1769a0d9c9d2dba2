#include "FolderFlushes.h"

#include "AppError.h"
#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <utility>
#include <unistd.h>

void FolderFlushes::Add(const FolderFlushes &other)
{
    m_folders.unite(other.m_folders);
    m_removals.append(other.m_removals);
}

void FolderFlushes::FlushAll()
{
    const QSet<QString> folders = std::exchange(m_folders, {});
    for (const QString &folder : folders)
        SyncFolder(folder);
    // Only now are the copies' names on the disk.
    while (!m_removals.isEmpty()) {
        const auto [source, copy] = m_removals.takeFirst();
        if (!QFileInfo::exists(copy))
            continue;
        const QByteArray path = QFile::encodeName(source);
        if (::unlink(path.constData()) != 0 && errno != ENOENT)
            ThrowFileError(errno, QStringLiteral("Cannot remove %1").arg(source));
    }
}
