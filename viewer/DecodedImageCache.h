#pragma once

// Decoded images shared by both viewers: each file is decoded once, on a
// worker thread, and kept in a cache bounded by memory (least recently used
// first out). A file is known by its path, modification time and size, so a
// file that is rewritten is decoded again. Failures are not kept: a file
// that could not be shown is tried again when it is asked for again.
//
// Memory: the pixels of a decoded image are large blocks that the allocator
// hands back to the system when they are freed, so the program's resident
// memory follows what the cache holds (its budget) instead of keeping the
// blocks that decoding passed through. Clear() empties the cache (log-off).
//
// Used from the user-interface thread; decoded() is emitted there.

#include "DecodedImage.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <list>
#include <memory>
#include <optional>

namespace viewer {

class DecodedImageCache : public QObject
{
    Q_OBJECT

public:
    // The one cache of the program.
    static DecodedImageCache &Instance();

    explicit DecodedImageCache(QObject *parent = nullptr);
    ~DecodedImageCache() override;

    // "<absolute path>|<modification time>|<size>"; empty for a missing file.
    static QString KeyOf(const QString &path);

    // The image the cache holds for `key`, or null: then `path` is being
    // decoded (started now if it was not) and decoded(key) follows.
    std::shared_ptr<const DecodedImage> Request(const QString &path, const QString &key);
    // Decodes (or waits for the decode already running) and returns the
    // image. Throws AppError / DecodeError.
    std::shared_ptr<const DecodedImage> Get(const QString &path);
    // Starts decoding files that will be shown soon.
    void Prefetch(const QStringList &paths);

    void SetBudgetBytes(qint64 bytes);
    qint64 BudgetBytes() const;
    qint64 HeldBytes() const;
    int EntryCount() const;
    // Drops every entry; decodes still running finish into nothing (images
    // on display keep their pixels).
    void Clear();
    // Waits for every running decode (tests, shutdown).
    void WaitForAll();

signals:
    // On the user-interface thread, once the decode of `key` has ended; the
    // result comes with it, whether or not the cache keeps it.
    void decoded(const QString &key, std::shared_ptr<const viewer::DecodedImage> image, const QString &failure);

private:
    struct Outcome
    {
        std::shared_ptr<const DecodedImage> image;
        std::optional<QString> failure;
    };
    struct Entry
    {
        quint64 serial = 0;    // which start() made it
        std::shared_ptr<const DecodedImage> image;
        QFuture<void> job;     // running while `pending`
        std::shared_ptr<Outcome> outcome;   // what the job made, for waiters
        bool pending = false;
        qint64 bytes = 0;
    };

    void start(const QString &path, const QString &key);
    void finished(const QString &key, quint64 serial, const std::shared_ptr<Outcome> &outcome, int number,
                  QString description);
    void drop(const QString &key);
    void touch(const QString &key);
    void evict();

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_order;   // least recently used first
    qint64 m_budget = qint64(1536) * 1024 * 1024;
    qint64 m_held = 0;
    quint64 m_serial = 0;
    QThreadPool m_pool;
};

} // namespace viewer
