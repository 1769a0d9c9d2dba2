#pragma once

// Decoded images shared by both viewers: each file is decoded once, on a
// worker thread, and kept in a cache bounded by memory (least recently used
// first out). A file is known by its path, modification time and size, so a
// file that is rewritten is decoded again. Failures are not kept: a file
// that could not be shown is tried again when it is asked for again.
//
// Memory: the pixels of a decoded image are large blocks that are handed
// back to the system when they are freed, so the program's resident memory
// follows what the cache holds (its budget) instead of keeping the blocks that
// decoding passed through; only the buffers of full-size images are kept for
// the next images of their size (CodeBufferPool), in what the budget leaves
// free, since new memory of that size is slow to come by. Clear() empties the
// cache; ReleaseMemory() also gives the kept buffers back (log-off).
//
// Files asked for (Request, Get) are decoded at once. Files that will be
// shown soon (Prefetch: the images of the patient just opened, in the order
// the reader will need them, so the next steps are ready when the reader
// moves on) wait in a queue and are decoded a few at a time in that order, so that the images on screen never
// wait behind them; a file asked for while it waits there is taken out and
// decoded at once. A new Prefetch replaces what still waits of the last one
// (the reader has moved elsewhere), and none starts once the cache holds its
// budget.
//
// A JPEG 2000 image that a cell shows small may be asked for with the size
// it is shown at (Request with `coarseNeed`): when its decode has not started
// yet, the decode gives a picture of the nearest resolution level first
// (coarseDecoded()), then the full pixels. When it runs already (decoded
// ahead) there is no coarse picture: the full pixels come sooner without a
// second decode beside it. The coarse picture is handed on, never kept: the
// cache holds full pixels only.
//
// Used from the user-interface thread; decoded() and coarseDecoded() are
// emitted there.

#include "DecodedImage.h"

#include <QFuture>
#include <QHash>
#include <QMutex>
#include <QObject>
#include <QSize>
#include <QString>
#include <QThreadPool>
#include <QWaitCondition>

#include <deque>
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
    // decoded (started now if it was not) and decoded(key) follows. A decode
    // started now with a `coarseNeed` (the size the image is shown at) gives
    // coarseDecoded(key) first where the pixel data has such a level; one
    // that was running already gives none.
    std::shared_ptr<const DecodedImage> Request(const QString &path, const QString &key, QSize coarseNeed = QSize());
    // The image the cache holds for `key`, or null; starts nothing.
    std::shared_ptr<const DecodedImage> Held(const QString &key);
    // Decodes (or waits for the decode already running) and returns the
    // image. Throws AppError / DecodeError.
    std::shared_ptr<const DecodedImage> Get(const QString &path);
    // Queues files that will be shown soon for decoding, in the order
    // given, in place of what still waits from the last call.
    void Prefetch(const QStringList &paths);
    // Drops what still waits in the prefetch queue (decodes running finish).
    void CancelPrefetch();
    // Files waiting in the prefetch queue, in the order they will start
    // (tests).
    int QueuedPrefetchCount() const;
    QStringList QueuedPrefetch() const;
    // How many prefetches may run at once (default a quarter of the cores);
    // 0 holds the queue (tests).
    void SetPrefetchLimit(int decodes);

    void SetBudgetBytes(qint64 bytes);
    qint64 BudgetBytes() const;
    qint64 HeldBytes() const;
    int EntryCount() const;
    // Drops every entry; decodes still running finish into nothing (images
    // on display keep their pixels). The pixel buffers let go are kept for
    // the next images, within the budget.
    void Clear();
    // Clear, and what the cache held, kept buffers included, goes back to
    // the system now (log-off). Until the cache is asked for images again,
    // the buffers of decodes still running and of images still shown go
    // back to the system too when they are let go.
    void ReleaseMemory();
    // Waits for every running decode (tests, shutdown).
    void WaitForAll();

signals:
    // On the user-interface thread, once the decode of `key` has ended; the
    // result comes with it, whether or not the cache keeps it.
    void decoded(const QString &key, std::shared_ptr<const viewer::DecodedImage> image, const QString &failure);
    // On the user-interface thread, before decoded(key): a first, coarse
    // picture of `key`.
    void coarseDecoded(const QString &key, const viewer::CoarsePicture &picture);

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
        bool queued = false;   // waiting in the prefetch queue, no job yet
        qint64 bytes = 0;
    };

    void start(const QString &path, const QString &key, QSize coarseNeed = QSize());
    // Starts the decode job of an entry (mutex held).
    void launch(const QString &path, const QString &key, Entry &entry, bool prefetch, QSize coarseNeed = QSize());
    // From a worker: coarseDecoded(key) on the user-interface thread.
    void handOnCoarse(const QString &key, CoarsePicture picture);
    // Starts queued prefetches while fewer than the prefetch limit run and
    // the cache is under its budget (mutex held).
    void pumpPrefetch();
    void cancelQueued();
    void finished(const QString &key, quint64 serial, const std::shared_ptr<Outcome> &outcome, int number,
                  QString description, bool prefetch);
    void drop(const QString &key);
    // The program's cache lets the buffer pool keep what its budget leaves
    // free (mutex held).
    void updatePoolLimit();
    // Asked for images after ReleaseMemory: buffers are kept again (mutex
    // held).
    void inUseAgain();
    void touch(const QString &key);
    void evict();

    // The coarse pictures being made on the worker threads; a full decode
    // that follows one waits until none is (at most half a second).
    class CoarseGate
    {
    public:
        void Begin();
        void End();
        void WaitUntilNone();

    private:
        QMutex m_mutex;
        QWaitCondition m_none;
        int m_making = 0;
    };

    mutable QMutex m_mutex;
    CoarseGate m_coarse;
    QHash<QString, Entry> m_entries;
    std::list<QString> m_order;   // least recently used first
    qint64 m_budget = qint64(1536) * 1024 * 1024;
    qint64 m_held = 0;
    quint64 m_serial = 0;
    std::deque<std::pair<QString, QString>> m_prefetchQueue;   // path, key
    int m_prefetchRunning = 0;
    int m_prefetchLimit = 2;
    bool m_setsPoolLimit = false;   // the program's cache (Instance())
    bool m_released = false;        // ReleaseMemory, and nothing asked for since
    QThreadPool m_pool;
};

} // namespace viewer
