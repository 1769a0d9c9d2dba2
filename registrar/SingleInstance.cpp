/*
 * Takes an exclusive, non-blocking flock on the lock file and keeps the descriptor open for the
 * object's lifetime. IsFirst reports whether the lock was taken, and Error says why not when
 * another holder was not the cause.
 */
#include "SingleInstance.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

SingleInstance::SingleInstance(const QString &lockFile)
{
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_error = QStringLiteral("Cannot open the lock file %1: %2")
                      .arg(lockFile, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        ::close(fd);
        // EWOULDBLOCK means another process holds the lock, which is not an error, so Error stays
        // empty.
        if (code != EWOULDBLOCK)
            m_error = QStringLiteral("Cannot lock the lock file %1: %2")
                          .arg(lockFile, QString::fromLocal8Bit(std::strerror(code)));
        return;
    }
    m_fd = fd;
}

SingleInstance::~SingleInstance()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
