/*
 * Takes an exclusive, non-blocking flock on the lock file and keeps its descriptor open for as
 * long as the object lives; the destructor closes it, which releases the lock.
 */
#include "InstanceLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}
}

InstanceLock::InstanceLock(const QString &lockFile)
    : m_lockFile(lockFile)
{
    const int fd = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        m_reason = systemText(errno);
        return;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        // Only EWOULDBLOCK means that another process holds the lock. Any other error leaves the
        // state Unavailable, with the system's text as the reason.
        if (error == EWOULDBLOCK) {
            m_state = State::HeldByAnother;
        } else {
            m_reason = systemText(error);
        }
        return;
    }
    m_fd = fd;
    m_state = State::Held;
}

InstanceLock::~InstanceLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}
