#include "InboundTaking.h"

#include "AppError.h"
#include "ErrorLog.h"
#include "FaultEpisode.h"
#include "InboundLease.h"
#include "InboundScan.h"
#include "SteadyClock.h"


namespace {
const QString kCycleSource = QStringLiteral("Timer1_Timer");
// A file without a lease is taken once it has stayed unchanged this long.
constexpr qint64 kSteadyWithoutLeaseMs = 1000;
} // namespace

InboundTaking::InboundTaking(QString inboundPath, const InboundScan &scan, qint64 heldOpenNoticeMs,
                             std::function<qint64()> clockMs)
    : m_inboundPath(std::move(inboundPath)),
      m_scan(scan),
      m_heldOpenNoticeMs(heldOpenNoticeMs),
      m_clockMs(SteadyClockOr(std::move(clockMs)))
{
}

bool InboundTaking::MayTake(const QString &name, std::shared_ptr<InboundLease> &lease)
{
    // A file that did not read, or could not be set aside, is not read again
    // while it stays as it was then.
    if (const auto unread = m_leftUnread.constFind(name); unread != m_leftUnread.cend()) {
        if (m_scan.UnchangedSinceMs(name) == unread->unchangedSinceMs && m_scan.SteadyForMs(name) < unread->steadyMs)
            return false;
        m_leftUnread.erase(unread);
    }
    lease = std::make_shared<InboundLease>(m_inboundPath + name);
    switch (lease->outcome()) {
    case InboundLease::Outcome::Held:
        noteHeldOpen(name, false);
        return true;
    case InboundLease::Outcome::InUse:
        // Its writer is at work: taken once it has closed it.
        noteHeldOpen(name, true);
        lease.reset();
        return false;
    case InboundLease::Outcome::Refused:
        noteHeldOpen(name, false);
        break;
    }
    // Nothing keeps writers away: only a file that stayed as it was over two
    // looks a second apart, and then a copy of it.
    lease.reset();
    return m_scan.SteadyForMs(name) >= kSteadyWithoutLeaseMs;
}

void InboundTaking::LeaveUnread(const QString &name, qint64 steadyMs)
{
    if (const std::optional<qint64> since = m_scan.UnchangedSinceMs(name))
        m_leftUnread.insert(name, Unread{*since, steadyMs});
}

void InboundTaking::ForgetGone()
{
    for (auto it = m_leftUnread.begin(); it != m_leftUnread.end();)
        it = m_scan.WasSeen(it.key()) ? std::next(it) : m_leftUnread.erase(it);
    for (auto it = m_heldOpenSince.begin(); it != m_heldOpenSince.end();) {
        if (m_scan.WasSeen(it.key())) {
            ++it;
            continue;
        }
        m_heldOpenLogged.remove(it.key());
        it = m_heldOpenSince.erase(it);
    }
}

void InboundTaking::noteHeldOpen(const QString &name, bool heldOpen)
{
    const auto since = m_heldOpenSince.constFind(name);
    if (!heldOpen) {
        if (since == m_heldOpenSince.cend())
            return;
        if (m_heldOpenLogged.remove(name))
            LogError(ErrorNumber::FileIo,
                     QStringLiteral("%1 is no longer held open for writing after %2; it is taken")
                         .arg(name, FaultEpisode::DurationText(m_clockMs() - *since)),
                     kCycleSource);
        m_heldOpenSince.erase(since);
        return;
    }
    const qint64 now = m_clockMs();
    if (since == m_heldOpenSince.cend()) {
        m_heldOpenSince.insert(name, now);
        return;
    }
    if (now - *since < m_heldOpenNoticeMs || m_heldOpenLogged.contains(name))
        return;
    m_heldOpenLogged.insert(name);
    LogError(ErrorNumber::FileIo,
             QStringLiteral("%1 has been held open for writing for %2; it stays in the inbound folder until its "
                            "writer closes it")
                 .arg(name, FaultEpisode::DurationText(now - *since)),
             kCycleSource);
}
