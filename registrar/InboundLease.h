#pragma once

#include <QString>

// A read lease on an inbound file (fcntl F_SETLEASE with F_RDLCK). The kernel
// grants it only while no one has the file open for writing, and breaks it
// when someone opens the file for writing (or truncates it) while it is held,
// keeping that open waiting until the lease is given up. The registrar takes
// a file only under its lease and holds it until the file is in the store,
// so that no one can change what becomes the stored image. The break is
// announced by a signal that this process ignores (a lease's default signal,
// SIGIO, would end it); Intact() asks the kernel instead.
//
// A lease is refused for a file of another owner (unless the process may
// take any lease, as root may) and on file systems without leases; such a
// file is taken only once it has stayed unchanged longer, and copied.
class InboundLease
{
public:
    enum class Outcome {
        Held,      // no writer: the file may be taken
        InUse,     // someone has it open for writing: not now
        Refused    // no lease to be had here
    };

    explicit InboundLease(const QString &path);
    ~InboundLease();
    InboundLease(const InboundLease &) = delete;
    InboundLease &operator=(const InboundLease &) = delete;

    Outcome outcome() const { return m_outcome; }
    // True while the lease is held and no one has asked to write.
    bool Intact() const;

private:
    int m_fd = -1;
    Outcome m_outcome = Outcome::Refused;
};
