#pragma once

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <limits>
#include <memory>

class InboundLease;
class InboundScan;

// Whether an inbound file the scan found may be taken now. A file is taken
// under a read lease (InboundLease), so that no writer can change it while
// it is filed; one that someone holds open for writing waits (named in the
// log once it has waited `heldOpenNoticeMs`, and again when it is taken).
// Where a lease is refused, a file is taken only once it has stayed
// unchanged for a second. A file left unread (it did not read, or could not
// be set aside) is not read again while it stays as it was then.
class InboundTaking
{
public:
    // `clockMs`: a steady clock in milliseconds (the system's when none).
    InboundTaking(QString inboundPath, const InboundScan &scan, qint64 heldOpenNoticeMs,
                  std::function<qint64()> clockMs = {});

    // True when the file may be taken now; `lease` is then the lease it is
    // held under (none where leases are refused).
    bool MayTake(const QString &name, std::shared_ptr<InboundLease> &lease);
    // The file is not read again while it stays as it is now, for `steadyMs`
    // (for ever by default).
    void LeaveUnread(const QString &name, qint64 steadyMs = std::numeric_limits<qint64>::max());
    // Forgets the files the scan no longer sees.
    void ForgetGone();

private:
    void noteHeldOpen(const QString &name, bool heldOpen);

    struct Unread
    {
        qint64 unchangedSinceMs = 0;   // the file as it was then (InboundScan)
        qint64 steadyMs = 0;           // read again once unchanged this long
    };

    QString m_inboundPath;
    const InboundScan &m_scan;
    qint64 m_heldOpenNoticeMs;
    std::function<qint64()> m_clockMs;
    QHash<QString, qint64> m_heldOpenSince;   // names held open for writing -> since
    QSet<QString> m_heldOpenLogged;           // those of them named in the log
    QHash<QString, Unread> m_leftUnread;      // names not to be read again yet
};
