/*
 * Batches fsyncs of one folder. Each caller takes a ticket, and a caller that finds no flush
 * running leads one covering every ticket issued so far. It then wakes the others. A caller
 * returns once m_completed reaches its ticket, failing with its batch's errno if that batch
 * failed.
 */
#include "FolderFlush.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <unistd.h>

namespace {
constexpr size_t kFailuresKept = 256;
}

bool FolderFlush::flushNow(int &error) const
{
    // Opened for each flush, so a folder made anew is the one flushed.
    const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        error = errno;
        return false;
    }
    const bool ok = ::fsync(fd) == 0;
    error = ok ? 0 : errno;
    ::close(fd);
    return ok;
}

bool FolderFlush::flush()
{
    std::unique_lock lock(m_mutex);
    const quint64 ticket = ++m_requested;
    for (;;) {
        if (m_completed >= ticket) {
            for (const Failure &f : m_failures) {
                if (ticket >= f.first && ticket <= f.last) {
                    errno = f.error;
                    return false;
                }
            }
            return true;
        }
        // A ticket issued while a flush runs lies past that flush's last ticket, so it waits for
        // the next flush.
        if (!m_running) {
            // Lead one flush for every ticket handed out so far.
            m_running = true;
            const quint64 first = m_completed + 1;
            const quint64 last = m_requested;
            // The lock is dropped during fsync so that new callers can take tickets meanwhile.
            lock.unlock();
            int error = 0;
            const bool ok = flushNow(error);
            lock.lock();
            if (!ok) {
                m_failures.push_back({first, last, error});
                if (m_failures.size() > kFailuresKept)
                    m_failures.pop_front();
            }
            m_completed = last;
            m_running = false;
            m_done.notify_all();
            continue;
        }
        m_done.wait(lock);
    }
}

FolderFlush &FolderFlush::For(const QString &folder)
{
    static std::mutex mutex;
    static std::map<QString, std::unique_ptr<FolderFlush>> flushes;
    std::lock_guard lock(mutex);
    auto &slot = flushes[folder];
    if (!slot)
        slot = std::make_unique<FolderFlush>(folder);
    return *slot;
}
