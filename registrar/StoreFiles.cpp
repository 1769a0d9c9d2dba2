#include "StoreFiles.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "FolderFlushes.h"
#include "InboundLease.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// True when the file may simply take its new name: it has no other name
// (through which it could be changed afterwards) and belongs to this user,
// who can make it owner-only first.
bool mayRename(const QByteArray &source)
{
    struct stat st {};
    if (::lstat(source.constData(), &st) != 0)
        ThrowFileError(errno, QStringLiteral("Cannot read %1").arg(QFile::decodeName(source)));
    // A link that took a file's place moves as itself: a copy would read
    // whatever it points to.
    if (S_ISLNK(st.st_mode))
        return true;
    if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != ::geteuid())
        return false;
    return (st.st_mode & (S_IRWXG | S_IRWXO)) == 0 || ::chmod(source.constData(), kOwnerOnly) == 0;
}

[[noreturn]] void throwInUse(const QString &source)
{
    throw FileInUse(ErrorNumber::FileIo,
                    QStringLiteral("%1 was opened for writing while it was being filed; it stays in the inbound folder")
                        .arg(source),
                    true);
}

// Size and modification time, to tell a file that changed.
std::pair<off_t, timespec> versionOf(const QByteArray &path)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return {-1, {}};
    return {st.st_size, st.st_mtim};
}

bool sameVersion(const std::pair<off_t, timespec> &a, const std::pair<off_t, timespec> &b)
{
    return a.first == b.first && a.second.tv_sec == b.second.tv_sec && a.second.tv_nsec == b.second.tv_nsec;
}

} // namespace

void MoveFileInto(const QString &source, const QString &target, FolderFlushes &flushes, const MoveGuard &guard)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    const QString folder = QFileInfo(target).absolutePath();
    const auto unopened = [&] { return !guard.unopened || guard.unopened(); };
    if (!guard.copyOnly && mayRename(src)) {
        SyncFile(source);
        if (!unopened())
            throwInUse(source);
        if (std::rename(src.constData(), dst.constData()) == 0) {
            // A writer that opened it just before the rename would write the
            // stored file once the lease is given up: it gets its file back.
            if (!unopened()) {
                if (std::rename(dst.constData(), src.constData()) != 0)
                    ThrowFileError(errno, QStringLiteral("Cannot move %1 back to %2").arg(target, source));
                throwInUse(source);
            }
            flushes.Add(folder);
            return;
        }
        // Another file system, or a file that may not leave its folder (an
        // immutable one): copied, its source removed if it can be.
        if (errno != EXDEV && errno != EPERM && errno != EACCES)
            ThrowFileError(errno, QStringLiteral("Cannot move %1 to %2").arg(source, target));
    }
    const bool guarded = guard.copyOnly || guard.unopened;
    const auto before = versionOf(src);
    CopyFileAtomically(source, target, AtomicFile::Durability::DataFlushed);
    if (guarded && (!unopened() || !sameVersion(before, versionOf(src)))) {
        ::unlink(dst.constData());
        throwInUse(source);
    }
    flushes.Add(folder);
    flushes.RemoveAfterFlush(source, target);
}

namespace {

// A copy into the failed folder where the rename crosses file systems.
SetAside copyAside(const QString &source, const QString &target)
{
    // A writer that holds the file would go on writing into the original
    // once it is removed: only a file no one can open for writing meanwhile
    // is copied.
    const InboundLease lease(source);
    if (lease.outcome() != InboundLease::Outcome::Held)
        return SetAside::MayBeWritten;
    const QByteArray src = QFile::encodeName(source);
    const auto before = versionOf(src);
    // Under a name of its own first: an earlier file of the target's name
    // stays until this one takes its place.
    const QString temporary = AtomicFile::TemporaryPathFor(target);
    CopyFileAtomically(source, temporary, AtomicFile::Durability::DataFlushed);
    const QByteArray copy = QFile::encodeName(temporary);
    if (!lease.Intact() || !sameVersion(before, versionOf(src))) {
        ::unlink(copy.constData());
        return SetAside::Changed;
    }
    if (::unlink(src.constData()) != 0 && errno != ENOENT) {
        const int code = errno;
        ::unlink(copy.constData());
        if (code == EPERM || code == EACCES)
            return SetAside::Refused;
        ThrowFileError(code, QStringLiteral("Cannot remove %1 after copying it to %2").arg(source, target));
    }
    AtomicFile::RenameIntoPlace(temporary, target, AtomicFile::Durability::Flushed);
    SyncFolder(QFileInfo(source).absolutePath());
    return SetAside::Copied;
}

} // namespace

SetAside SetFileAside(const QString &source, const QString &target)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    if (std::rename(src.constData(), dst.constData()) == 0) {
        SyncFolder(QFileInfo(target).absolutePath());
        SyncFolder(QFileInfo(source).absolutePath());
        return SetAside::Renamed;
    }
    const int refused = errno;
    if (refused == EXDEV)
        return copyAside(source, target);
    // Refused for want of permission: where the failed folder takes files,
    // the file's own folder refuses to let it go (a sticky folder, another
    // owner's file), and would refuse its removal after a copy as well.
    const QByteArray targetFolder = QFile::encodeName(QFileInfo(target).absolutePath());
    if ((refused == EPERM || refused == EACCES) && ::faccessat(AT_FDCWD, targetFolder.constData(), W_OK | X_OK, AT_EACCESS) == 0)
        return SetAside::Refused;
    ThrowFileError(refused, QStringLiteral("Cannot move %1 to %2").arg(source, target));
}

QString NumberedName(const QString &name, int n)
{
    if (n < 2)
        return name;
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const QString suffix = QLatin1Char('-') + QString::number(n);
    return dot < 0 ? name + suffix : name.left(dot) + suffix + name.mid(dot);
}

QString FreeNameIn(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    for (int n = 1;; ++n) {
        const QString candidate = NumberedName(name, n);
        if (!QFileInfo::exists(dir.filePath(candidate)))
            return candidate;
    }
}

int RenameIfAbsentAt(int sourceFolder, const char *source, int targetFolder, const char *target)
{
    if (::renameat2(sourceFolder, source, targetFolder, target, RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a second name refuses an existing one
    // too.
    if (::linkat(sourceFolder, source, targetFolder, target, 0) != 0)
        return errno;
    ::unlinkat(sourceFolder, source, 0);
    return 0;
}

bool RenameIfAbsent(const QString &source, const QString &target)
{
    const int code = RenameIfAbsentAt(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                                      QFile::encodeName(target).constData());
    if (code == EEXIST)
        return false;
    if (code != 0)
        ThrowFileError(code, QStringLiteral("Cannot move %1 to %2").arg(source, target));
    return true;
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
    SyncFolder(QFileInfo(target).absolutePath());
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
    const int code = RenameIfAbsentAt(AT_FDCWD, from.constData(), AT_FDCWD, QFile::encodeName(target).constData());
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
