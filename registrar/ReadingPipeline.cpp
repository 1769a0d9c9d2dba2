/*
 * Reads a cycle's inbound files ahead of their use and hands them back in the order given. Start
 * sets the list and drops what is still in flight. Refill admits files into a group, puts the
 * group on record as being read, and starts a read for each, either on the pool or at once on the
 * calling thread. TakeNext pops the oldest file and waits for its read. The in-flight deque and
 * the cursor m_next carry the state between these calls.
 */
#include "ReadingPipeline.h"

#include "InboundLease.h"
#include "ParseMarker.h"

#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

ReadingPipeline::ReadingPipeline(QString inboundPath, ParseMarker &marker, int workerThreads,
                                 std::function<void(const QString &name)> reading, Taking taking)
    : m_inboundPath(std::move(inboundPath)),
      m_marker(marker),
      m_inline(workerThreads <= 0),
      // A worker holds a file's data only while it reads it; what waits to
      // be taken is its rows and a small preview. Enough files are handed out
      // that the workers stay busy while a batch is committed.
      m_depth(workerThreads <= 0 ? 1 : static_cast<size_t>(workerThreads) * 4),
      m_reading(std::move(reading)),
      m_taking(std::move(taking))
{
    // The pool gets at least one thread even when reads run inline and it is never used.
    m_pool.setMaxThreadCount(qMax(1, workerThreads));
}

ReadingPipeline::~ReadingPipeline()
{
    // No read is still running once the pipeline goes.
    m_pool.waitForDone();
}

void ReadingPipeline::Start(const QStringList &names)
{
    DropAll();
    m_names = names;
    m_next = 0;
}

void ReadingPipeline::Refill(bool stopping)
{
    // Keep the workers busy with a bounded number of files in memory.
    const bool suspectInFlight = !m_inFlight.empty() && m_marker.IsSuspect(m_inFlight.back().name);
    // Refills only once half the depth or less is in flight (with depth 12, at 6 or fewer). A
    // suspect file last in line blocks refills until it is taken, so it stays alone.
    if (m_inFlight.size() > m_depth / 2 || suspectInFlight)
        return;
    QStringList group;
    std::vector<std::shared_ptr<InboundLease>> leases;
    auto admit = [&](const QString &name) {
        std::shared_ptr<InboundLease> lease;
        // A vanished or refused file is skipped; m_next has already passed it, so it is not tried
        // again this run.
        if (!QFileInfo::exists(m_inboundPath + name) || (m_taking && !m_taking(name, lease)))
            return;
        group << name;
        leases.push_back(std::move(lease));
    };
    while (!stopping && m_next < m_names.size() && m_inFlight.size() + group.size() < m_depth) {
        const QString name = m_names[m_next];
        if (m_marker.IsSuspect(name)) {
            // A suspect file is admitted only into an empty pipeline. Otherwise the loop stops
            // with m_next on it, and a later Refill takes it alone.
            if (m_inFlight.empty() && group.isEmpty()) {
                ++m_next;
                admit(name);
            }
            break;
        }
        ++m_next;
        admit(name);
    }
    // Called even for an empty group.
    m_marker.SetReading(group);
    for (qsizetype i = 0; i < group.size(); ++i) {
        const QString &name = group[i];
        if (m_reading)
            m_reading(name);
        const QString path = m_inboundPath + name;
        // leases[i] belongs to group[i] because admit pushes both together.
        m_inFlight.push_back(InFlight{name,
                                      m_inline ? QtFuture::makeReadyFuture(ReadAndRender(path))
                                               : QtConcurrent::run(&m_pool, ReadAndRender, path),
                                      std::move(leases[static_cast<size_t>(i)])});
    }
}

std::pair<QString, InboundRead> ReadingPipeline::TakeNext()
{
    // The caller must check Empty() first: front() on an empty deque is undefined.
    InFlight file = std::move(m_inFlight.front());
    m_inFlight.pop_front();
    InboundRead read = file.read.result();
    read.lease = std::move(file.lease);
    return {file.name, std::move(read)};
}

void ReadingPipeline::DropAll()
{
    QStringList dropped;
    for (InFlight &file : m_inFlight) {
        // Each read finishes before its file leaves the record; the leases go with clear().
        file.read.waitForFinished();
        dropped << file.name;
    }
    m_marker.Remove(dropped);
    m_inFlight.clear();
}
