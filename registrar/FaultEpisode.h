#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// A fault of the study database or the image store (busy, locked, damaged,
// read-only, not there, full), from the attempt that meets it until files are
// filed again. While it lasts the registrar does not try at every cycle: the
// first retry comes one cycle after the failure, and the wait doubles after
// each failed retry, up to about 30 s. A store that is full is looked at
// (statvfs) instead: its free bytes and free inodes are noted at the
// failure (or when the failed attempt began, where that was less), and its
// files are tried again as soon as it shows more free bytes than then and
// room for the file that did not fit, its preview and the states waiting for
// it, or more free inodes than then and room for those bytes; so that nothing is written into a store that cannot take it. What
// statvfs misjudges (a quota, a file system that reports no room) is still
// tried every 5 minutes. The episode counts the files it held back, to be
// told when it ends.
class FaultEpisode
{
public:
    // Milliseconds of a steady clock; the free bytes of a folder's file
    // system (none when it cannot be told). Tests replace both.
    using Clock = std::function<qint64()>;
    using FreeBytes = std::function<std::optional<qint64>(const QString &folder)>;
    // The same for the free inodes (files and folders that can still be
    // made); none where the file system does not count them.
    using FreeInodes = FreeBytes;

    static constexpr qint64 kFirstWaitMs = 250;   // one cycle
    static constexpr qint64 kLongestWaitMs = 30000;
    // A store waited on for room is tried at the latest this long after the
    // attempt that found it full, whatever its room looks like.
    static constexpr qint64 kLongestRoomWaitMs = 5 * 60 * 1000;

    explicit FaultEpisode(Clock clock = {}, FreeBytes freeBytes = {}, FreeInodes freeInodes = {});

    bool IsOn() const { return m_on; }
    // True when the database is (also) at fault, not only the store.
    bool DatabaseAtFault() const { return m_databaseAtFault; }

    // Whether the held back files may be tried now; true when no episode is
    // on. `stillWaiting` tells whether a file is still inbound. When the
    // attempt may begin, what `storeFolder` (when given) shows free is noted:
    // room freed while the attempt runs counts as more than it had.
    bool RetryDue(const std::function<bool(const QString &name)> &stillWaiting, const QString &storeFolder = {});
    // The attempt failed for a fault of the database (or else of the store).
    // True when this begins the episode: the caller writes its line.
    bool Failed(bool database);
    // The attempt failed for want of room in `folder`, where the file `name`
    // needs `needBytes`. Call after what the attempt wrote is undone.
    void WantsRoom(const QString &folder, const QString &name, qint64 needBytes);
    // Files that wait for the episode to end.
    void HoldBack(const QStringList &names);

    struct Ended
    {
        qsizetype files = 0;   // held back while it lasted
        qint64 ms = 0;         // from the first failure to the end
    };
    // Ends the episode; what it was, when one was on.
    std::optional<Ended> End();

    // The line written when an episode ends.
    static QString EndText(const Ended &ended);
    // "42 s", "3 min 5 s", "2 h 7 min".
    static QString DurationText(qint64 ms);
    // The free bytes of the file system that holds `folder`.
    static std::optional<qint64> FreeBytesOf(const QString &folder);
    // Its free inodes; none where it does not count them.
    static std::optional<qint64> FreeInodesOf(const QString &folder);

private:
    struct Room
    {
        QString folder;
        QString name;
        qint64 needBytes = 0;                // free bytes that make it due
        qint64 fitBytes = 0;                 // the bytes the file needs
        std::optional<qint64> freeInodes;    // at the failure
        qint64 latestMs = 0;                 // due then, whatever the room
    };

    // What a folder's file system showed free.
    struct Free
    {
        QString folder;
        std::optional<qint64> bytes, inodes;
    };
    Free freeIn(const QString &folder) const;
    // Whether the store waited on shows room, or was waited on long enough.
    bool roomDue(const Room &room, const Free &free) const;

    Clock m_clock;
    FreeBytes m_freeBytes;
    FreeInodes m_freeInodes;
    bool m_on = false;
    bool m_databaseAtFault = false;
    bool m_failedThisAttempt = false;
    qint64 m_startMs = 0;
    qint64 m_waitMs = kFirstWaitMs;
    qint64 m_nextMs = 0;
    std::optional<Room> m_room;
    // What the store showed free when the attempt now made began: room freed
    // while it ran may have come too late for it, and counts as more.
    std::optional<Free> m_freeAtRetry;
    QSet<QString> m_heldBack;
};
