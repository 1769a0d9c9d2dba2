#pragma once

#include <QString>

// Keeps a second copy of a program from running on the same program folder:
// an exclusive lock on a file that the kernel releases when the process ends,
// however it ends. A lock file that cannot be opened is told apart from a
// lock that another process holds, so the caller can say which it was.
class InstanceLock
{
public:
    enum class State { Held, HeldByAnother, Unavailable };

    explicit InstanceLock(const QString &lockFile);
    ~InstanceLock();
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    State state() const { return m_state; }
    bool IsHeld() const { return m_state == State::Held; }
    // Why the lock is unavailable (the system's text); empty otherwise.
    QString Reason() const { return m_reason; }
    QString LockFile() const { return m_lockFile; }

private:
    QString m_lockFile;
    State m_state = State::Unavailable;
    QString m_reason;
    int m_fd = -1;
};
