#include "InboundLease.h"

#include <QFile>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace {

// The signal a lease break sends: one of the real-time signals, which nothing
// else in the program uses, ignored.
int leaseBreakSignal()
{
    static const int signal = [] {
        const int chosen = SIGRTMIN + 4;
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigemptyset(&ignore.sa_mask);
        ::sigaction(chosen, &ignore, nullptr);
        return chosen;
    }();
    return signal;
}

} // namespace

InboundLease::InboundLease(const QString &path)
{
    const int signal = leaseBreakSignal();
    m_fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (m_fd < 0) {
        // Gone or unreadable: the reading that follows tells.
        return;
    }
    if (::fcntl(m_fd, F_SETSIG, signal) == 0 && ::fcntl(m_fd, F_SETLEASE, F_RDLCK) == 0) {
        m_outcome = Outcome::Held;
        return;
    }
    m_outcome = errno == EAGAIN ? Outcome::InUse : Outcome::Refused;
    ::close(m_fd);
    m_fd = -1;
}

InboundLease::~InboundLease()
{
    if (m_fd < 0)
        return;
    ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
    ::close(m_fd);
}

bool InboundLease::Intact() const
{
    // While a break is pending the kernel reports the lease it is being
    // broken to (none, for a writer).
    return m_fd >= 0 && ::fcntl(m_fd, F_GETLEASE) == F_RDLCK;
}
