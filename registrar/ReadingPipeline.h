#pragma once

#include "InboundRead.h"

#include <QFuture>
#include <QStringList>
#include <QThreadPool>

#include <deque>
#include <memory>
#include <vector>
#include <functional>
#include <utility>

class InboundLease;
class ParseMarker;

// The inbound images of one cycle, read and rendered by worker threads (or
// on the calling thread when there are none) and handed back in order, with a
// bounded number in memory. Each file is on the record as being read
// (ParseMarker) while it is; files are handed out in groups so that the record
// is written once per group, but a file a stop named is read on its own, so
// that a second stop names it alone.
class ReadingPipeline
{
public:
    // Whether a file may be taken now, and under which lease (none where
    // leases are refused); false leaves it for a later cycle.
    using Taking = std::function<bool(const QString &name, std::shared_ptr<InboundLease> &lease)>;

    // `reading` is called for each file as it is handed out.
    ReadingPipeline(QString inboundPath, ParseMarker &marker, int workerThreads,
                    std::function<void(const QString &name)> reading, Taking taking = {});
    ~ReadingPipeline();
    ReadingPipeline(const ReadingPipeline &) = delete;
    ReadingPipeline &operator=(const ReadingPipeline &) = delete;

    void Start(const QStringList &names);
    // Hands out more files while there is room (none once `stopping`).
    void Refill(bool stopping);
    bool Empty() const { return m_inFlight.empty(); }
    // True when the next file is read already.
    bool NextIsReady() const { return !m_inFlight.empty() && m_inFlight.front().read.isFinished(); }
    // The next file and what its worker learnt (waits for it).
    std::pair<QString, InboundRead> TakeNext();
    // Waits for the files being read and forgets them and their record.
    void DropAll();

private:
    struct InFlight
    {
        QString name;
        QFuture<InboundRead> read;
        std::shared_ptr<InboundLease> lease;
    };

    QString m_inboundPath;
    ParseMarker &m_marker;
    bool m_inline;
    size_t m_depth;
    std::function<void(const QString &)> m_reading;
    Taking m_taking;
    QThreadPool m_pool;
    QStringList m_names;
    qsizetype m_next = 0;
    std::deque<InFlight> m_inFlight;
};
