#pragma once

#include "DicomQuery.h"

#include <condition_variable>
#include <mutex>

// How far one retrieve has come, shared between the thread that runs its
// C-MOVE and the workstation, which may ask it to stop (a log-off, a
// shutdown) and then wants to tell the reader what arrived.
class RetrieveProgress
{
public:
    // What the archive's latest response said. Returns false once a stop
    // was asked for: the move's thread then lets the archive go.
    bool Update(const dicom::MoveProgress &progress);
    // The move's thread is done with it, in whatever way.
    void Finish();

    void RequestStop();
    bool StopRequested() const;
    bool Finished() const;
    // Waits at most `milliseconds` for Finish; true when it came.
    bool WaitUntilFinished(int milliseconds) const;
    dicom::MoveProgress Latest() const;
    // Whether any response has come yet (before it the total is unknown).
    bool Answered() const;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_finishedChanged;
    dicom::MoveProgress m_latest;
    bool m_answered = false;
    bool m_stop = false;
    bool m_finished = false;
};
