/*
 * Keeps, through inotify, the names renamed into the inbound folder and untouched since. The
 * constructor opens a non-blocking descriptor and watches the folder; if either step fails, the
 * descriptor stays -1 and Drain returns false with nothing counted whole. Drain reads events until
 * none is left. RenamedHere marks a name whose next rename in must not count.
 */
#include "InboundWatch.h"

#include <QFile>

#include <sys/inotify.h>
#include <unistd.h>

namespace {

// A rename in proves a whole file; anything after it takes the proof away.
constexpr uint32_t kArrivedWhole = IN_MOVED_TO;
constexpr uint32_t kTouched = IN_CREATE | IN_OPEN | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM
                              | IN_DELETE;

} // namespace

InboundWatch::InboundWatch(const QString &folder)
{
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0)
        return;
    if (::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), kArrivedWhole | kTouched | IN_ONLYDIR) < 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

InboundWatch::~InboundWatch()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool InboundWatch::Drain()
{
    if (m_fd < 0)
        return false;
    bool arrived = false;
    alignas(inotify_event) char buffer[16384];
    for (;;) {
        const ssize_t length = ::read(m_fd, buffer, sizeof buffer);
        if (length <= 0)
            return arrived;
        for (const char *at = buffer; at < buffer + length;) {
            const auto *event = reinterpret_cast<const inotify_event *>(at);
            // Each record is a fixed header plus `len` bytes of padded name, so the next record
            // starts after both.
            at += sizeof(inotify_event) + event->len;
            if (event->mask & (IN_Q_OVERFLOW | IN_IGNORED)) {
                // Events were lost (or the folder went): nothing is proven.
                m_whole.clear();
                m_renamedHere.clear();
                continue;
            }
            if (event->len == 0 || (event->mask & IN_ISDIR))
                continue;
            const QString name = QFile::decodeName(event->name);
            // A rename in that the registrar announced uses up its mark and clears the name
            // instead of proving it whole.
            if ((event->mask & kArrivedWhole) && m_renamedHere.remove(name)) {
                m_whole.remove(name);
            } else if (event->mask & kArrivedWhole) {
                m_whole.insert(name);
                arrived = arrived || !name.startsWith(QLatin1Char('.'));
            } else
                m_whole.remove(name);
        }
    }
}
