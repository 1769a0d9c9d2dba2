/*
 * Streams a data set from DCMTK into a uniquely named hidden file through a buffered, size-limited
 * consumer that owns the descriptor. scan() and readAt() read back through that same descriptor,
 * so they must come before finish(), which flushes, fsyncs and closes it. publish() then moves the
 * file into place without replacing an existing one. A file not published is unlinked by discard()
 * or the destructor.
 */
#include "PartFile.h"

#include "AppError.h"
#include "AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBufferSize = 256 * 1024;
const char kPartPrefix[] = ".haldune-";
const char kPartSuffix[] = ".part";

// Shared by every PartFile in the process; with the pid it keeps names apart, and O_EXCL refuses
// any clash.
std::atomic<quint64> g_partCounter{0};

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

class PartFile::Consumer : public DcmConsumer
{
public:
    Consumer(int fd, qint64 limit) : m_fd(fd), m_limit(limit) { m_buffer.reserve(kBufferSize); }
    ~Consumer() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // A write error or passing the limit makes good() false, and write() then accepts nothing.
    OFBool good() const override { return m_errno == 0 && !m_tooLarge; }
    OFCondition status() const override { return good() ? EC_Normal : EC_InvalidStream; }
    OFBool isFlushed() const override { return m_buffer.empty(); }
    offile_off_t avail() const override { return good() ? offile_off_t(1) << 30 : 0; }

    offile_off_t write(const void *buf, offile_off_t buflen) override
    {
        if (!good())
            return 0;
        // The limit counts every byte offered, buffered or not: with limit 100 and 60 taken, a
        // 50-byte write sets tooLarge and keeps none of it.
        if (m_total + buflen > m_limit) {
            m_tooLarge = true;
            return 0;
        }
        m_total += buflen;
        const auto *bytes = static_cast<const char *>(buf);
        // A chunk that would overflow the buffer drains it first; a chunk at least the buffer's
        // size then goes straight to the file without being copied.
        if (m_buffer.size() + size_t(buflen) > kBufferSize) {
            drain();
            if (size_t(buflen) >= kBufferSize) {
                writeAll(bytes, size_t(buflen));
                return good() ? buflen : 0;
            }
        }
        m_buffer.insert(m_buffer.end(), bytes, bytes + buflen);
        return buflen;
    }

    void flush() override { drain(); }

    int fd() const { return m_fd; }

    bool finish()
    {
        drain();
        // fsync is skipped after an earlier error but close always runs; the first error kept is
        // the one reported.
        if (m_errno == 0 && ::fsync(m_fd) != 0)
            m_errno = errno;
        if (::close(m_fd) != 0 && m_errno == 0)
            m_errno = errno;
        // With fd -1 the destructor does not close again, and scan() and readAt() fail from here
        // on.
        m_fd = -1;
        return m_errno == 0;
    }

    int error() const { return m_errno; }
    bool tooLarge() const { return m_tooLarge; }
    qint64 total() const { return m_total; }

private:
    void drain()
    {
        if (!m_buffer.empty() && m_errno == 0)
            writeAll(m_buffer.data(), m_buffer.size());
        m_buffer.clear();
    }

    void writeAll(const char *data, size_t size)
    {
        // EINTR retries the same write; any other error ends the loop with the rest unwritten, and
        // short writes advance and continue.
        while (size > 0 && m_errno == 0) {
            const ssize_t n = ::write(m_fd, data, size);
            if (n < 0) {
                if (errno != EINTR)
                    m_errno = errno;
                continue;
            }
            data += n;
            size -= size_t(n);
        }
    }

    int m_fd;
    qint64 m_limit;
    qint64 m_total = 0;
    int m_errno = 0;
    bool m_tooLarge = false;
    std::vector<char> m_buffer;
};

class PartFile::Stream : public DcmOutputStream
{
public:
    explicit Stream(DcmConsumer *consumer) : DcmOutputStream(consumer) {}
};

// On a failed open the consumer still exists with fd -1, so stream() and the accessors work; the
// empty path makes finish() fail and discard() do nothing.
PartFile::PartFile(const QString &folder, qint64 limit)
{
    const QString name = QString::fromLatin1(kPartPrefix) + QString::number(::getpid()) + QLatin1Char('-')
                         + QString::number(++g_partCounter) + QString::fromLatin1(kPartSuffix);
    m_path = QDir(folder).filePath(name);
    const int fd = ::open(QFile::encodeName(m_path).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int error = errno;
        m_consumer = std::make_unique<Consumer>(-1, limit);
        m_path.clear();
        m_createError = errnoText(error);
        m_createErrno = error;
    } else {
        m_consumer = std::make_unique<Consumer>(fd, limit);
    }
    m_stream = std::make_unique<Stream>(m_consumer.get());
}

// The stream goes first because it points at the consumer, and the consumer closes the descriptor
// before discard() unlinks the path.
PartFile::~PartFile()
{
    m_stream.reset();
    m_consumer.reset();
    discard();
}

void PartFile::discard()
{
    if (!m_published && !m_path.isEmpty())
        ::unlink(QFile::encodeName(m_path).constData());
    m_path.clear();
}

DcmOutputStream &PartFile::stream()
{
    return *m_stream;
}

QString PartFile::error() const
{
    if (!m_createError.isEmpty())
        return m_createError;
    if (m_consumer->error() != 0)
        return errnoText(m_consumer->error());
    return QString();
}

bool PartFile::diskFull() const
{
    const int e = m_createErrno ? m_createErrno : m_consumer->error();
    return e == ENOSPC || e == EDQUOT;
}

bool PartFile::tooLarge() const
{
    return m_consumer->tooLarge();
}

qint64 PartFile::written() const
{
    return m_consumer->total();
}

bool PartFile::finish()
{
    if (m_path.isEmpty())
        return false;
    // The stream's pending bytes reach the consumer before it drains, fsyncs and closes.
    m_stream->flush();
    return m_consumer->finish();
}

DicomStructure PartFile::scan(const DicomStructureLimits &limits)
{
    // Both flushes move buffered bytes into the file so the scan sees all of them; nothing is
    // fsynced here.
    m_stream->flush();
    m_consumer->flush();
    if (m_consumer->fd() < 0 || !m_consumer->good()) {
        DicomStructure unreadable;
        unreadable.fault = DicomStructureFault::Unreadable;
        unreadable.faultText = error();
        return unreadable;
    }
    return ScanDicomStructure(m_consumer->fd(), m_consumer->total(), limits);
}

bool PartFile::readAt(qint64 offset, void *into, qint64 n) const
{
    // The range must lie within the bytes counted as written; pread leaves the file offset alone,
    // so later writes are not moved, and a zero return fails.
    if (m_consumer->fd() < 0 || offset < 0 || n < 0 || offset + n > m_consumer->total())
        return false;
    auto *out = static_cast<char *>(into);
    while (n > 0) {
        const ssize_t got = ::pread(m_consumer->fd(), out, size_t(n), off_t(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += got;
        n -= got;
    }
    return true;
}

bool PartFile::publish(const QString &target)
{
    const QByteArray from = QFile::encodeName(m_path);
    const QByteArray to = QFile::encodeName(target);
    // RENAME_NOREPLACE makes the move fail with EEXIST rather than overwrite target.
    int rc = ::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the flag: a hard link refuses an existing name too.
        rc = ::link(from.constData(), to.constData());
        if (rc == 0)
            ::unlink(from.constData());
    }
    if (rc != 0)
        return false;
    m_published = true;
    return true;
}

int PartFile::RemoveStale(const QString &folder)
{
    int removed = 0;
    // Both patterns begin with a dot, so Hidden is needed for the listing to include them.
    const QStringList names = QDir(folder).entryList(
        {QString::fromLatin1(kPartPrefix) + QStringLiteral("*") + QString::fromLatin1(kPartSuffix),
         QStringLiteral(".*.haldune-part")},
        QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names)
        if (QFile::remove(QDir(folder).filePath(name)))
            ++removed;
    return removed;
}

bool TrySyncFolder(const QString &folder)
{
    // Turns SyncFolder's AppError into false; other exceptions still propagate.
    try {
        SyncFolder(folder);
        return true;
    } catch (const AppError &) {
        return false;
    }
}
