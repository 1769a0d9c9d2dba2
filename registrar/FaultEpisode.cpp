#include "FaultEpisode.h"

#include "SteadyClock.h"

#include <QFile>

#include <algorithm>

#include <sys/statvfs.h>
#include <unistd.h>

FaultEpisode::FaultEpisode(Clock clock, FreeBytes freeBytes, FreeInodes freeInodes)
    : m_clock(SteadyClockOr(std::move(clock))),
      m_freeBytes(freeBytes ? std::move(freeBytes) : FreeBytes(FreeBytesOf)),
      m_freeInodes(freeInodes ? std::move(freeInodes) : FreeInodes(FreeInodesOf))
{
}

std::optional<qint64> FaultEpisode::FreeBytesOf(const QString &folder)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return std::nullopt;
    // Root may also fill the blocks kept back for it.
    const auto blocks = ::geteuid() == 0 ? fs.f_bfree : fs.f_bavail;
    return static_cast<qint64>(blocks) * static_cast<qint64>(fs.f_frsize);
}

std::optional<qint64> FaultEpisode::FreeInodesOf(const QString &folder)
{
    struct statvfs fs {};
    if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0 || fs.f_files == 0)
        return std::nullopt;
    return static_cast<qint64>(::geteuid() == 0 ? fs.f_ffree : fs.f_favail);
}

bool FaultEpisode::RetryDue(const std::function<bool(const QString &)> &stillWaiting, const QString &storeFolder)
{
    m_freeAtRetry.reset();
    if (m_on) {
        // What it waited room for has gone: the schedule rules.
        if (m_room && !stillWaiting(m_room->name))
            m_room.reset();
        if (!m_room) {
            if (m_clock() < m_nextMs)
                return false;
        } else {
            const Free free = freeIn(m_room->folder);
            if (!roomDue(*m_room, free))
                return false;
            m_freeAtRetry = free;
        }
    }
    if (!m_freeAtRetry && !storeFolder.isEmpty())
        m_freeAtRetry = freeIn(storeFolder);
    m_failedThisAttempt = false;
    return true;
}

FaultEpisode::Free FaultEpisode::freeIn(const QString &folder) const
{
    return Free{folder, m_freeBytes(folder), m_freeInodes(folder)};
}

bool FaultEpisode::Failed(bool database)
{
    m_databaseAtFault = m_databaseAtFault || database;
    // Several faults met by one attempt count once.
    if (m_failedThisAttempt)
        return false;
    m_failedThisAttempt = true;
    const qint64 now = m_clock();
    const bool begins = !m_on;
    if (begins) {
        m_on = true;
        m_startMs = now;
        m_waitMs = kFirstWaitMs;
    } else {
        m_waitMs = std::min(m_waitMs * 2, kLongestWaitMs);
    }
    m_nextMs = now + m_waitMs;
    // Whether there is room is looked at afresh after each attempt.
    m_room.reset();
    return begins;
}

void FaultEpisode::WantsRoom(const QString &folder, const QString &name, qint64 needBytes)
{
    if (!m_on)
        return;
    // The attempt found less room than it needed, whatever the estimate
    // says: it is tried again only once there is more than there is now.
    // The less of what it shows now and what it showed when this retry
    // began: what was freed during the retry is more than it had.
    Free free = freeIn(folder);
    if (m_freeAtRetry && m_freeAtRetry->folder == folder) {
        const auto less = [](std::optional<qint64> &now, const std::optional<qint64> &before) {
            if (now && before)
                now = std::min(*now, *before);
        };
        less(free.bytes, m_freeAtRetry->bytes);
        less(free.inodes, m_freeAtRetry->inodes);
    }
    const qint64 moreBytes = free.bytes ? std::max(needBytes, *free.bytes + 1) : needBytes;
    m_room = Room{folder, name, moreBytes, needBytes, free.inodes, m_clock() + kLongestRoomWaitMs};
}

bool FaultEpisode::roomDue(const Room &room, const Free &free) const
{
    // Neither to be told: the schedule rules.
    if (!free.bytes && !room.freeInodes)
        return m_clock() >= m_nextMs;
    if (free.bytes && *free.bytes >= room.needBytes)
        return true;
    // Out of inodes with bytes to spare: any inode freed may be enough.
    if (room.freeInodes && free.inodes && *free.inodes > *room.freeInodes
        && (!free.bytes || *free.bytes >= room.fitBytes))
        return true;
    return m_clock() >= room.latestMs;
}

void FaultEpisode::HoldBack(const QStringList &names)
{
    if (!m_on)
        return;
    for (const QString &name : names)
        m_heldBack.insert(name);
}

std::optional<FaultEpisode::Ended> FaultEpisode::End()
{
    if (!m_on)
        return std::nullopt;
    const Ended ended{m_heldBack.size(), m_clock() - m_startMs};
    m_on = false;
    m_databaseAtFault = false;
    m_failedThisAttempt = false;
    m_waitMs = kFirstWaitMs;
    m_room.reset();
    m_freeAtRetry.reset();
    m_heldBack.clear();
    return ended;
}

QString FaultEpisode::DurationText(qint64 ms)
{
    const qint64 seconds = (ms + 500) / 1000;
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    if (seconds < 3600)
        return QStringLiteral("%1 min %2 s").arg(seconds / 60).arg(seconds % 60);
    return QStringLiteral("%1 h %2 min").arg(seconds / 3600).arg(seconds / 60 % 60);
}

QString FaultEpisode::EndText(const Ended &ended)
{
    return QStringLiteral("The study database and the image store take files again; the fault held back %1 for %2")
        .arg(ended.files == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(ended.files),
             DurationText(ended.ms));
}
