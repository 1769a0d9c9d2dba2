/*
 * Replaces files atomically: each write goes to a hidden temporary beside the target, is flushed
 * when asked, and is then renamed over the target. WriteFileAtomically and CopyFileAtomically fill
 * the temporary through raw descriptors, then call AtomicFile::Commit, which hands over to
 * RenameIntoPlace. A failed step removes the temporary and throws AppError built by
 * ThrowFileError. The destructor removes a temporary that never reached Commit.
 */
#include "AtomicFile.h"

#include "AppError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Shared by every thread of the process and atomic, so that threads writing at the same moment
// each draw their own number for a temporary name.
std::atomic<unsigned> g_counter{0};

bool isTransientErrno(int code)
{
    // These may clear by themselves: a full disk or quota, I/O trouble, a path that is not there
    // yet, and busy or exhausted resources. A retrying caller waits on these instead of treating
    // them as faults in the data.
    return code == ENOSPC || code == EIO || code == EDQUOT || code == ENOENT || code == EAGAIN || code == EBUSY
        || code == ENOMEM || code == EMFILE || code == ENFILE;
}

int numberForErrno(int code)
{
    // Anything not listed, EIO included, becomes FileIo (75). For example, EDQUOT gives 61, the
    // same as ENOSPC.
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

// Flushes a file's data by path; returns the errno of a failure or 0.
int syncFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // errno is taken before close, which could overwrite it.
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

// Writes all of `data` to `fd`; returns the errno of a failure or 0.
int writeAll(int fd, const char *data, size_t size)
{
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop advances by what was written; EINTR
    // retries the same chunk.
    while (written < size) {
        const ssize_t w = ::write(fd, data + written, size - written);
        if (w < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        written += static_cast<size_t>(w);
    }
    return 0;
}

} // namespace

void ThrowFileError(int code, const QString &what)
{
    throw AppError(numberForErrno(code), what + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(code)),
                   isTransientErrno(code));
}

void SyncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        ThrowFileError(errno, QStringLiteral("Cannot open the folder %1").arg(folder));
    const int result = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    // Some file systems cannot flush a folder; the rename stands anyway.
    if (result != 0 && result != EINVAL && result != EROFS)
        ThrowFileError(result, QStringLiteral("Cannot flush the folder %1").arg(folder));
}

void SyncFile(const QString &path)
{
    if (const int failure = syncFile(QFile::encodeName(path)))
        ThrowFileError(failure, QStringLiteral("Cannot flush %1").arg(path));
}

// Example: /in/a.dcm in process 4711 with counter 7 gives /in/.a.dcm.4711-7.tmp. Staying in the
// target's folder keeps the rename on one file system.
QString AtomicFile::TemporaryPathFor(const QString &path)
{
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".%1.%2-%3.tmp")
                                   .arg(info.fileName())
                                   .arg(::getpid())
                                   .arg(g_counter.fetch_add(1)));
}

AtomicFile::AtomicFile(QString target, Durability durability)
    : m_target(std::move(target)),
      m_temporary(TemporaryPathFor(m_target)),
      m_durability(durability)
{
}

AtomicFile::~AtomicFile()
{
    // Only an uncommitted object removes its temporary; an unlink of a temporary that was never
    // created fails unnoticed.
    if (!m_committed)
        ::unlink(QFile::encodeName(m_temporary).constData());
}

void AtomicFile::Commit()
{
    // Set before the rename, because RenameIntoPlace removes the temporary itself on failure, and
    // on success the name is gone.
    m_committed = true;   // the rename removes the temporary file on failure
    RenameIntoPlace(m_temporary, m_target, m_durability);
}

void AtomicFile::RenameIntoPlace(const QString &temporaryPath, const QString &target, Durability durability)
{
    const QByteArray temporary = QFile::encodeName(temporaryPath);
    int failure = 0;
    // Flushed and DataFlushed both flush the data before the rename, so a crash cannot leave the
    // target naming unwritten blocks.
    if (durability != Durability::Unflushed)
        failure = syncFile(temporary);
    if (!failure && std::rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
        failure = errno;
    if (failure) {
        ::unlink(temporary.constData());
        ThrowFileError(failure, QStringLiteral("Cannot write %1").arg(target));
    }
    // A throw from SyncFolder comes after a successful rename: the target already holds the new
    // file.
    if (durability == Durability::Flushed)
        SyncFolder(QFileInfo(target).absolutePath());
}

void WriteFileAtomically(const QString &path, const QByteArray &data, AtomicFile::Durability durability)
{
    AtomicFile file(path, durability);
    const int fd = ::open(QFile::encodeName(file.TemporaryPath()).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        ThrowFileError(errno, QStringLiteral("Cannot write %1").arg(path));
    int failure = writeAll(fd, data.constData(), static_cast<size_t>(data.size()));
    // close can report a deferred write error; it counts only when no earlier failure was
    // recorded.
    if (::close(fd) != 0 && !failure)
        failure = errno;
    // The temporary is then removed by the destructor of `file`.
    if (failure)
        ThrowFileError(failure, QStringLiteral("Cannot write %1").arg(path));
    file.Commit();
}

void CopyFileAtomically(const QString &source, const QString &target, AtomicFile::Durability durability)
{
    AtomicFile file(target, durability);
    const int in = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        ThrowFileError(errno, QStringLiteral("Cannot read %1").arg(source));
    const int out = ::open(QFile::encodeName(file.TemporaryPath()).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) {
        // errno is saved because close(in) may change it.
        const int code = errno;
        ::close(in);
        ThrowFileError(code, QStringLiteral("Cannot write %1").arg(target));
    }
    // Copies in 64 KiB chunks; a read of 0 bytes means the end of the source.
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
        if ((failure = writeAll(out, buffer, static_cast<size_t>(n))) != 0)
            break;
    }
    ::close(in);
    // Only the output's close result matters; the source's close carries no lost data.
    if (::close(out) != 0 && !failure)
        failure = errno;
    if (failure)
        ThrowFileError(failure, QStringLiteral("Cannot copy %1 to %2").arg(source, target));
    file.Commit();
}
