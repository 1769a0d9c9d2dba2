#include "StoreFiles.h"

#include "AppError.h"
#include "AtomicFile.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void MoveFileInto(const QString &source, const QString &target)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    if (std::rename(src.constData(), dst.constData()) == 0)
        return;
    const int code = errno;
    if (code != EXDEV)
        ThrowFileError(code, QStringLiteral("Cannot move %1 to %2").arg(source, target));
    CopyFileAtomically(source, target);
    if (::unlink(src.constData()) != 0 && errno != ENOENT)
        ThrowFileError(errno, QStringLiteral("Cannot remove %1").arg(source));
}

void MoveFileIntoStore(const QString &source, const QString &target)
{
    SyncFile(source);
    const QByteArray src = QFile::encodeName(source);
    if (std::rename(src.constData(), QFile::encodeName(target).constData()) == 0)
        return;
    const int code = errno;
    if (code != EXDEV)
        ThrowFileError(code, QStringLiteral("Cannot move %1 to %2").arg(source, target));
    CopyFileAtomically(source, target, AtomicFile::Durability::DataFlushed);
    if (::unlink(src.constData()) != 0 && errno != ENOENT)
        ThrowFileError(errno, QStringLiteral("Cannot remove %1").arg(source));
}

void MoveLinkInto(const QString &link, const QString &target)
{
    const QByteArray from = QFile::encodeName(link);
    const QByteArray to = QFile::encodeName(target);
    if (std::rename(from.constData(), to.constData()) == 0)
        return;
    if (errno != EXDEV)
        ThrowFileError(errno, QStringLiteral("Cannot move %1 to %2").arg(link, target));
    // Another file system: the same link made there, then this one removed.
    QByteArray pointsTo(4096, '\0');
    const ssize_t length = ::readlink(from.constData(), pointsTo.data(), static_cast<size_t>(pointsTo.size()));
    if (length < 0)
        ThrowFileError(errno, QStringLiteral("Cannot read the link %1").arg(link));
    pointsTo.truncate(length);
    ::unlink(to.constData());
    if (::symlink(pointsTo.constData(), to.constData()) != 0)
        ThrowFileError(errno, QStringLiteral("Cannot move %1 to %2").arg(link, target));
    if (::unlink(from.constData()) != 0 && errno != ENOENT)
        ThrowFileError(errno, QStringLiteral("Cannot remove %1").arg(link));
}

bool CopyFileIfAbsent(const QString &source, const QString &target)
{
    // The whole copy under a hidden name first, then given the target's name
    // only if no one holds it.
    const QString temporary = AtomicFile::TemporaryPathFor(target);
    CopyFileAtomically(source, temporary);
    const QByteArray from = QFile::encodeName(temporary);
    const QByteArray to = QFile::encodeName(target);
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link refuses an existing name too.
        rc = ::link(from.constData(), to.constData());
    }
    const int code = rc == 0 ? 0 : errno;
    ::unlink(from.constData());
    if (code == EEXIST)
        return false;
    if (code != 0)
        ThrowFileError(code, QStringLiteral("Cannot write %1").arg(target));
    SyncFolder(QFileInfo(target).absolutePath());
    return true;
}

bool EnsureFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0755) == 0)
        return true;
    const int code = errno;
    if (code == EEXIST && QFileInfo(folder).isDir())
        return false;
    ThrowFileError(code, QStringLiteral("Cannot create the folder %1").arg(folder));
}

void ForceRemoveFile(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::unlink(p.constData()) == 0 || errno == ENOENT)
        return;
    // Some file systems (vfat, cifs) refuse to remove a read-only file.
    ::chmod(p.constData(), 0644);
    if (::unlink(p.constData()) != 0 && errno != ENOENT)
        ThrowFileError(errno, QStringLiteral("Cannot remove %1").arg(path));
}
