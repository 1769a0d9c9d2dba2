#include "StoreFiles.h"

#include "AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isTransientErrno(int code)
{
    return code == ENOSPC || code == EIO || code == EDQUOT || code == ENOENT || code == EAGAIN
        || code == EBUSY || code == ENOMEM || code == EMFILE || code == ENFILE;
}

int numberForErrno(int code)
{
    switch (code) {
    case ENOSPC:
    case EDQUOT:
        return ErrorNumber::DiskFull;
    case ENOENT:
        return ErrorNumber::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
        return ErrorNumber::PermissionDenied;
    default:
        return ErrorNumber::FileIo;
    }
}

[[noreturn]] void throwErrno(int code, const QString &what)
{
    throw AppError(numberForErrno(code), what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)),
                   isTransientErrno(code));
}

// Copies source to target through a temporary name in the target's folder.
void copyThroughTemporary(const QString &source, const QString &target)
{
    const QFileInfo info(target);
    const QString temporary = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".sondrix-part");
    const QByteArray src = QFile::encodeName(source);
    const QByteArray tmp = QFile::encodeName(temporary);

    const int in = ::open(src.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        throwErrno(errno, QStringLiteral("Cannot read %1").arg(source));
    const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        const int code = errno;
        ::close(in);
        throwErrno(code, QStringLiteral("Cannot write %1").arg(temporary));
    }
    char buffer[1 << 16];
    int failure = 0;
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            failure = errno;
            break;
        }
        ssize_t written = 0;
        while (written < n) {
            const ssize_t w = ::write(out, buffer + written, static_cast<size_t>(n - written));
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                failure = errno;
                break;
            }
            written += w;
        }
        if (failure)
            break;
    }
    if (!failure && ::fsync(out) != 0)
        failure = errno;
    ::close(in);
    if (::close(out) != 0 && !failure)
        failure = errno;
    if (!failure && std::rename(tmp.constData(), QFile::encodeName(target).constData()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(tmp.constData());
        throwErrno(failure, QStringLiteral("Cannot copy %1 to %2").arg(source, target));
    }
}

} // namespace

void MoveFileInto(const QString &source, const QString &target)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    if (std::rename(src.constData(), dst.constData()) == 0)
        return;
    const int code = errno;
    if (code != EXDEV)
        throwErrno(code, QStringLiteral("Cannot move %1 to %2").arg(source, target));
    copyThroughTemporary(source, target);
    if (::unlink(src.constData()) != 0 && errno != ENOENT)
        throwErrno(errno, QStringLiteral("Cannot remove %1").arg(source));
}

void EnsureFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0755) == 0)
        return;
    const int code = errno;
    if (code == EEXIST && QFileInfo(folder).isDir())
        return;
    throwErrno(code, QStringLiteral("Cannot create the folder %1").arg(folder));
}

void ForceRemoveFile(const QString &path)
{
    const QByteArray p = QFile::encodeName(path);
    if (::unlink(p.constData()) == 0 || errno == ENOENT)
        return;
    // Some file systems (vfat, cifs) refuse to remove a read-only file.
    ::chmod(p.constData(), 0644);
    if (::unlink(p.constData()) != 0 && errno != ENOENT)
        throwErrno(errno, QStringLiteral("Cannot remove %1").arg(path));
}
