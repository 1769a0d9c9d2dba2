#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

// Makes renames into one folder durable, one flush for every file that
// completes at the same moment: a caller waits for a flush of the folder
// that began after its call, and while one flush runs, the callers that
// arrive meanwhile are served together by the next one.
class FolderFlush
{
public:
    explicit FolderFlush(QString folder) : m_folder(std::move(folder)) {}

    // Returns once the folder's entries as they were at the call are on
    // disk; false (errno set) when the flush failed.
    bool flush();

    // The one instance for `folder` in this process.
    static FolderFlush &For(const QString &folder);

private:
    bool flushNow(int &error) const;

    const QString m_folder;
    std::mutex m_mutex;
    std::condition_variable m_done;
    quint64 m_requested = 0;   // tickets handed out
    quint64 m_completed = 0;   // every ticket up to this one has had its flush
    bool m_running = false;
    // Recent failed batches (first ticket, last ticket, errno).
    struct Failure
    {
        quint64 first, last;
        int error;
    };
    std::deque<Failure> m_failures;
};
