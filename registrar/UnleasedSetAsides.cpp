/*
 * Keeps a hash of files set aside in the failed folder, keyed by their name there. Each entry
 * holds the inbound name, when the file was set aside, its last seen inode, size and modification
 * time, and when it was last seen changed. Watch adds an entry. Each call to TakeBackFinished
 * compares every entry with the file on disk and then keeps watching it, drops it, or renames it
 * back into the inbound folder and returns its inbound name. All times come from the clock given
 * to the constructor.
 */
#include "UnleasedSetAsides.h"

#include "AppError.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "FaultEpisode.h"
#include "SteadyClock.h"
#include "StoreFiles.h"

#include <QFile>

#include <sys/stat.h>

namespace {
const QString kCycleSource = QStringLiteral("Timer1_Timer");
} // namespace

UnleasedSetAsides::UnleasedSetAsides(QString inboundPath, QString failedPath, qint64 quietMs, qint64 watchMs,
                                     std::function<qint64()> clockMs)
    : m_inboundPath(std::move(inboundPath)),
      m_failedPath(std::move(failedPath)),
      m_quietMs(quietMs),
      m_watchMs(watchMs),
      m_clockMs(SteadyClockOr(std::move(clockMs)))
{
}

UnleasedSetAsides::Version UnleasedSetAsides::VersionOf(const QString &path)
{
    // lstat does not follow a symbolic link, so a link or any other non-regular file gives the
    // default version with inode -1, just as a missing file does. The modification time is folded
    // into nanoseconds, for example 5 s and 7 ns give 5000000007.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {static_cast<qint64>(st.st_ino), static_cast<qint64>(st.st_size),
            static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

void UnleasedSetAsides::Watch(const QString &failedName, const QString &inboundName, qint64 size, qint64 modifiedNs)
{
    // The same file (its inode) as it was judged.
    Version judged = VersionOf(JoinPathComponent(m_failedPath, failedName));
    if (judged.inode < 0)
        return;
    // Only the inode comes from disk; size and time are the ones judged before the move, so a
    // write that landed after judging shows as a change at the first look.
    judged.size = size;
    judged.modifiedNs = modifiedNs;
    // A second Watch under the same failed name replaces the earlier entry.
    m_watched.insert(failedName, Watched{inboundName, m_clockMs(), judged, -1});
}

QStringList UnleasedSetAsides::TakeBackFinished()
{
    QStringList takenBack;
    const qint64 now = m_clockMs();
    for (auto it = m_watched.begin(); it != m_watched.end();) {
        const QString failedFile = JoinPathComponent(m_failedPath, it.key());
        Watched &watched = it.value();
        const Version version = VersionOf(failedFile);
        if (version.inode != watched.version.inode) {
            // Gone, or another file now: not the one set aside.
            it = m_watched.erase(it);
            continue;
        }
        if (!(version == watched.version)) {
            watched.version = version;
            // A change counts only when the file was already seen changed or is still within
            // watchMs of being set aside; a first change after that window only updates the
            // version, so changedMs stays -1 and the entry is dropped below.
            if (watched.changedMs >= 0 || now - watched.setAsideMs <= m_watchMs)
                watched.changedMs = now;
        }
        if (watched.changedMs < 0) {
            // Unchanged since it was set aside: left there once the writer
            // had time enough to come back.
            it = now - watched.setAsideMs > m_watchMs ? m_watched.erase(it) : std::next(it);
            continue;
        }
        // Waits for quietMs after the last change, for example quietMs 5000, changed at 12000, now
        // 16000: kept for a later look.
        if (now - watched.changedMs < m_quietMs) {
            ++it;
            continue;
        }
        const QString inboundName = watched.inboundName;
        try {
            // Never over a file that came in under its name meanwhile: tried
            // again at a later look.
            if (!RenameIfAbsent(failedFile, JoinPathComponent(m_inboundPath, inboundName))) {
                ++it;
                continue;
            }
        } catch (const AppError &error) {
            // A rename that throws is logged and the entry dropped, so it is not tried again.
            LogError(error.number(),
                     QStringLiteral("%1; it stays in the failed folder").arg(error.description()), kCycleSource);
            it = m_watched.erase(it);
            continue;
        }
        LogError(ErrorNumber::FileIo,
                 QStringLiteral("%1 was set aside unreadable and changed in the failed folder %2 later; unchanged "
                                "again for %3, it is taken back into the inbound folder and filed if it reads now")
                     .arg(inboundName, FaultEpisode::DurationText(watched.changedMs - watched.setAsideMs),
                          FaultEpisode::DurationText(now - watched.changedMs)),
                 kCycleSource);
        takenBack << inboundName;
        it = m_watched.erase(it);
    }
    return takenBack;
}
