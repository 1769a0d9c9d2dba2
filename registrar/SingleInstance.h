#pragma once

#include <QString>

// Keeps a second copy of a program from running on the same program folder:
// an exclusive lock on a file that the kernel releases when the process ends,
// however it ends.
class SingleInstance
{
public:
    explicit SingleInstance(const QString &lockFile);
    ~SingleInstance();
    SingleInstance(const SingleInstance &) = delete;
    SingleInstance &operator=(const SingleInstance &) = delete;

    // True when this process holds the lock.
    bool IsFirst() const { return m_fd >= 0; }
    // Why the lock is not held when that is not another instance (the lock
    // file cannot be opened or locked); empty when another instance holds it.
    QString Error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};
