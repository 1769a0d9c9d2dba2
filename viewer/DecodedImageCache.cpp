#include "DecodedImageCache.h"

#include "CodeBufferPool.h"
#include "ErrorLog.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

#include <malloc.h>

#include <algorithm>

namespace viewer {

DecodedImageCache &DecodedImageCache::Instance()
{
    static DecodedImageCache *cache = [] {
        static DecodedImageCache program;
        // The program's cache shares its budget with the buffers kept for
        // the next images.
        QMutexLocker lock(&program.m_mutex);
        program.m_setsPoolLimit = true;
        program.updatePoolLimit();
        return &program;
    }();
    return *cache;
}

DecodedImageCache::DecodedImageCache(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
    // A quarter of the cores decode ahead; the rest stay for what the reader
    // asks for meanwhile.
    m_prefetchLimit = std::max(1, QThread::idealThreadCount() / 4);
    // Blocks of a megabyte and more (pixels, decoders' frames) are mapped
    // on their own and given back to the system when freed. Left to itself
    // the allocator raises that threshold after the first large block is
    // freed and keeps the later ones in the decoding threads' arenas, where
    // they stay resident long after the cache has let them go.
    static const bool mapped = [] { return mallopt(M_MMAP_THRESHOLD, 1 << 20) == 1; }();
    Q_UNUSED(mapped);
}

DecodedImageCache::~DecodedImageCache()
{
    m_pool.waitForDone();
}

QString DecodedImageCache::KeyOf(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return QString();
    return QStringLiteral("%1|%2|%3")
        .arg(info.absoluteFilePath())
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size());
}

std::shared_ptr<const DecodedImage> DecodedImageCache::Request(const QString &path, const QString &key,
                                                               QSize coarseNeed)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            touch(key);
            // Wanted now, not ahead. A decode that runs already gives no
            // coarse picture: decoding its lower level as well would only
            // delay the pixels it is making.
            if (it->queued)
                launch(path, key, *it, false, coarseNeed);
            return it->image;
        }
    }
    start(path, key, coarseNeed);
    return nullptr;
}

std::shared_ptr<const DecodedImage> DecodedImageCache::Held(const QString &key)
{
    QMutexLocker lock(&m_mutex);
    const auto it = m_entries.find(key);
    if (it == m_entries.end() || !it->image)
        return nullptr;
    touch(key);
    return it->image;
}

void DecodedImageCache::start(const QString &path, const QString &key, QSize coarseNeed)
{
    QMutexLocker lock(&m_mutex);
    inUseAgain();
    const auto it = m_entries.find(key);
    if (it != m_entries.end()) {
        // Waiting in the prefetch queue: wanted now.
        if (it->queued)
            launch(path, key, *it, false, coarseNeed);
        return;
    }
    Entry &entry = m_entries[key];
    entry.serial = ++m_serial;
    entry.pending = true;
    entry.outcome = std::make_shared<Outcome>();
    m_order.push_back(key);
    launch(path, key, entry, false, coarseNeed);
}

void DecodedImageCache::launch(const QString &path, const QString &key, Entry &entry, bool prefetch,
                               QSize coarseNeed)
{
    entry.queued = false;
    if (prefetch)
        ++m_prefetchRunning;
    entry.job = QtConcurrent::run(&m_pool, [this, path, key, serial = entry.serial, outcome = entry.outcome,
                                            prefetch, coarseNeed] {
        std::shared_ptr<const DecodedImage> image;
        std::optional<QString> failure;
        int number = 0;
        QString description;
        // The coarse picture goes to the user-interface thread at once; the
        // full pixels follow it there, once the other cells asked for at the
        // same time (and decoding now) have their coarse pictures too: a
        // full decode started beside them would only delay them.
        bool coarseDone = coarseNeed.isEmpty();
        if (!coarseDone)
            m_coarse.Begin();
        CoarseRequest coarse{coarseNeed.width(), coarseNeed.height(), [this, key, &coarseDone](CoarsePicture picture) {
                                 handOnCoarse(key, std::move(picture));
                                 coarseDone = true;
                                 m_coarse.End();
                                 m_coarse.WaitUntilNone();
                             }};
        try {
            image = DecodedImage::Decode(path, coarseNeed.isEmpty() ? nullptr : &coarse);
        } catch (const DecodeError &e) {
            failure = e.reason();
            number = e.number();
            description = e.description();
        } catch (const AppError &e) {
            failure = e.description();
            number = e.number();
            description = e.description();
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
            number = ErrorNumber::Dicom;
            description = *failure;
        }
        if (!coarseDone)
            m_coarse.End();   // there was no coarse level to decode
        outcome->image = std::move(image);
        outcome->failure = std::move(failure);
        finished(key, serial, outcome, number, description, prefetch);
    });
}

void DecodedImageCache::CoarseGate::Begin()
{
    QMutexLocker lock(&m_mutex);
    ++m_making;
}

void DecodedImageCache::CoarseGate::End()
{
    QMutexLocker lock(&m_mutex);
    if (--m_making == 0)
        m_none.wakeAll();
}

void DecodedImageCache::CoarseGate::WaitUntilNone()
{
    // Bounded, so that a stream of new cells never holds a decode back.
    constexpr int kLongestWaitMs = 500;
    QDeadlineTimer deadline(kLongestWaitMs);
    QMutexLocker lock(&m_mutex);
    while (m_making > 0)
        if (!m_none.wait(&m_mutex, deadline))
            return;
}

void DecodedImageCache::handOnCoarse(const QString &key, CoarsePicture picture)
{
    QMetaObject::invokeMethod(
        this, [this, key, picture = std::move(picture)] { emit coarseDecoded(key, picture); }, Qt::QueuedConnection);
}

void DecodedImageCache::pumpPrefetch()
{
    while (m_prefetchRunning < m_prefetchLimit && !m_prefetchQueue.empty()) {
        const auto [path, key] = m_prefetchQueue.front();
        m_prefetchQueue.pop_front();
        const auto it = m_entries.find(key);
        if (it == m_entries.end() || !it->queued)
            continue;   // dropped, or asked for and started meanwhile
        if (m_held >= m_budget) {
            // Decoding more ahead would only push out what was decoded.
            cancelQueued();
            drop(key);
            return;
        }
        launch(path, key, *it, true);
    }
}

void DecodedImageCache::cancelQueued()
{
    for (const auto &[path, key] : m_prefetchQueue) {
        const auto it = m_entries.find(key);
        if (it != m_entries.end() && it->queued)
            drop(key);
    }
    m_prefetchQueue.clear();
}

void DecodedImageCache::finished(const QString &key, quint64 serial, const std::shared_ptr<Outcome> &outcome,
                                 int number, QString description, bool prefetch)
{
    {
        QMutexLocker lock(&m_mutex);
        // An entry dropped meanwhile (Clear) or made anew takes nothing.
        auto it = m_entries.find(key);
        if (it != m_entries.end() && it->serial == serial) {
            if (outcome->image) {
                it->image = outcome->image;
                it->pending = false;
                it->bytes = qint64(it->image->MemoryBytes());
                m_held += it->bytes;
                evict();
                updatePoolLimit();
            } else {
                drop(key);   // failures are not kept
            }
        }
        // The next one ahead starts once this one counts against the budget.
        if (prefetch) {
            --m_prefetchRunning;
            pumpPrefetch();
        }
    }
    if (number != 0)
        LogError(number, description, QStringLiteral("DicomViewer DecodeImage"));
    QMetaObject::invokeMethod(
        this, [this, key, outcome] { emit decoded(key, outcome->image, outcome->failure.value_or(QString())); },
        Qt::QueuedConnection);
}

std::shared_ptr<const DecodedImage> DecodedImageCache::Get(const QString &path)
{
    const QString key = KeyOf(path);
    if (key.isEmpty())
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("DICOM file \"%1\" not found").arg(path));
    start(path, key);
    QFuture<void> job;
    std::shared_ptr<Outcome> outcome;
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            if (!it->pending && it->image) {
                touch(key);
                return it->image;
            }
            job = it->job;
            outcome = it->outcome;
        }
    }
    job.waitForFinished();
    if (!outcome || !outcome->image)
        throw DecodeError(outcome && outcome->failure ? *outcome->failure : QStringLiteral("not decoded"), path);
    return outcome->image;
}

void DecodedImageCache::Prefetch(const QStringList &paths)
{
    QMutexLocker lock(&m_mutex);
    if (!paths.isEmpty())
        inUseAgain();
    cancelQueued();
    for (const QString &path : paths) {
        const QString key = KeyOf(path);
        if (key.isEmpty() || m_entries.contains(key))
            continue;
        Entry &entry = m_entries[key];
        entry.serial = ++m_serial;
        entry.pending = true;
        entry.queued = true;
        entry.outcome = std::make_shared<Outcome>();
        m_order.push_back(key);
        m_prefetchQueue.emplace_back(path, key);
    }
    pumpPrefetch();
}

void DecodedImageCache::CancelPrefetch()
{
    QMutexLocker lock(&m_mutex);
    cancelQueued();
}

int DecodedImageCache::QueuedPrefetchCount() const
{
    return int(QueuedPrefetch().size());
}

QStringList DecodedImageCache::QueuedPrefetch() const
{
    QMutexLocker lock(&m_mutex);
    QStringList paths;
    for (const auto &[path, key] : m_prefetchQueue) {
        const auto it = m_entries.constFind(key);
        if (it != m_entries.cend() && it->queued)
            paths << path;
    }
    return paths;
}

void DecodedImageCache::SetPrefetchLimit(int decodes)
{
    QMutexLocker lock(&m_mutex);
    m_prefetchLimit = std::max(0, decodes);
    pumpPrefetch();
}

void DecodedImageCache::drop(const QString &key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    m_held -= it->bytes;
    m_entries.erase(it);
    m_order.remove(key);
    updatePoolLimit();
}

void DecodedImageCache::updatePoolLimit()
{
    if (!m_setsPoolLimit)
        return;
    // After a log-off nothing is kept for the next images until there are
    // some: decodes that end late, and images on display let go late, give
    // their buffers back to the system.
    CodeBufferPool::Instance().SetLimit(m_released ? 0 : size_t(std::max<qint64>(0, m_budget - m_held)));
}

void DecodedImageCache::inUseAgain()
{
    if (!m_released)
        return;
    m_released = false;
    updatePoolLimit();
}

void DecodedImageCache::touch(const QString &key)
{
    m_order.remove(key);
    m_order.push_back(key);
}

void DecodedImageCache::evict()
{
    for (auto it = m_order.begin(); it != m_order.end() && m_held > m_budget;) {
        auto entry = m_entries.find(*it);
        if (entry == m_entries.end()) {
            it = m_order.erase(it);
            continue;
        }
        if (entry->pending || entry->bytes == 0) {
            ++it;
            continue;
        }
        m_held -= entry->bytes;
        m_entries.erase(entry);
        it = m_order.erase(it);
    }
}

void DecodedImageCache::SetBudgetBytes(qint64 bytes)
{
    QMutexLocker lock(&m_mutex);
    m_budget = std::max<qint64>(0, bytes);
    evict();
    updatePoolLimit();
}

qint64 DecodedImageCache::BudgetBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_budget;
}

qint64 DecodedImageCache::HeldBytes() const
{
    QMutexLocker lock(&m_mutex);
    return m_held;
}

int DecodedImageCache::EntryCount() const
{
    QMutexLocker lock(&m_mutex);
    return int(m_entries.size());
}

void DecodedImageCache::Clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    m_order.clear();
    m_prefetchQueue.clear();
    m_held = 0;
    updatePoolLimit();
}

void DecodedImageCache::ReleaseMemory()
{
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
        m_order.clear();
        m_prefetchQueue.clear();
        m_held = 0;
        m_released = true;
        updatePoolLimit();
    }
    // What the cache held goes back to the system now, not at the next
    // large allocation.
    malloc_trim(0);
}

void DecodedImageCache::WaitForAll()
{
    m_pool.waitForDone();
}

} // namespace viewer
