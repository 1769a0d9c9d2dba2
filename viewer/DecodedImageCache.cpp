#include "DecodedImageCache.h"

#include "ErrorLog.h"

#include <QDateTime>
#include <QFileInfo>
#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>

namespace viewer {

DecodedImageCache &DecodedImageCache::Instance()
{
    static DecodedImageCache cache;
    return cache;
}

DecodedImageCache::DecodedImageCache(QObject *parent) : QObject(parent)
{
    m_pool.setMaxThreadCount(std::max(2, QThread::idealThreadCount()));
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

DecodedImageCache::Result DecodedImageCache::Request(const QString &path, const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.constFind(key);
        if (it != m_entries.cend()) {
            touch(key);
            return Result{it->image, it->failure};
        }
    }
    start(path, key);
    return Result{};
}

void DecodedImageCache::start(const QString &path, const QString &key)
{
    QMutexLocker lock(&m_mutex);
    if (m_entries.contains(key))
        return;
    Entry &entry = m_entries[key];
    entry.pending = true;
    entry.outcome = std::make_shared<Outcome>();
    m_order.push_back(key);
    entry.job = QtConcurrent::run(&m_pool, [this, path, key, outcome = entry.outcome] {
        std::shared_ptr<const DecodedImage> image;
        std::optional<QString> failure;
        int number = 0;
        QString description;
        try {
            image = DecodedImage::Decode(path);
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
        outcome->image = std::move(image);
        outcome->failure = std::move(failure);
        finished(key, outcome, number, description);
    });
}

void DecodedImageCache::finished(const QString &key, const std::shared_ptr<Outcome> &outcome, int number,
                                 QString description)
{
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_entries.find(key);
        if (it != m_entries.end()) {
            it->image = outcome->image;
            it->failure = outcome->failure;
            it->pending = false;
            it->bytes = it->image ? qint64(it->image->MemoryBytes()) : 0;
            m_held += it->bytes;
            evict();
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
            if (!it->pending && (it->image || it->failure)) {
                touch(key);
                if (it->image)
                    return it->image;
                throw DecodeError(*it->failure, path);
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
    for (const QString &path : paths) {
        const QString key = KeyOf(path);
        if (!key.isEmpty())
            start(path, key);
    }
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
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->pending) {
            ++it;
            continue;
        }
        m_held -= it->bytes;
        m_order.remove(it.key());
        it = m_entries.erase(it);
    }
}

void DecodedImageCache::WaitForAll()
{
    m_pool.waitForDone();
}

} // namespace viewer
