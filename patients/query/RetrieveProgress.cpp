/*
 * Shares the state of a running retrieve between the thread doing the move and a thread watching
 * it, with every method taking the same mutex. Update stores the latest progress and returns false
 * once RequestStop was called. Finish sets the finished flag and wakes WaitUntilFinished.
 */
#include "RetrieveProgress.h"

#include <chrono>

bool RetrieveProgress::Update(const dicom::MoveProgress &progress)
{
    std::lock_guard lock(m_mutex);
    m_latest = progress;
    m_answered = true;
    return !m_stop;
}

void RetrieveProgress::Finish()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    // The notify comes after the lock is released, and the wait predicate re-reads m_finished, so
    // a wakeup cannot be missed.
    m_finishedChanged.notify_all();
}

void RetrieveProgress::RequestStop()
{
    std::lock_guard lock(m_mutex);
    m_stop = true;
}

bool RetrieveProgress::StopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool RetrieveProgress::Finished() const
{
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool RetrieveProgress::WaitUntilFinished(int milliseconds) const
{
    std::unique_lock lock(m_mutex);
    return m_finishedChanged.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_finished; });
}

dicom::MoveProgress RetrieveProgress::Latest() const
{
    std::lock_guard lock(m_mutex);
    return m_latest;
}

bool RetrieveProgress::Answered() const
{
    std::lock_guard lock(m_mutex);
    return m_answered;
}
