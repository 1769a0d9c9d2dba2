#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>

// Files set aside without a lease, only because they stayed unchanged and
// unreadable for the quiet time: a writer that held such a file and paused
// longer than that writes its last bytes into the file in the failed folder.
// A file that changes there within `watchMs` of being set aside is taken
// back into the inbound folder by rename once it has stayed unchanged again
// for the quiet time, and is filed there if it reads now. Other files in the
// failed folder are never looked at.
class UnleasedSetAsides
{
public:
    // `clockMs`: a steady clock in milliseconds (the system's when none).
    UnleasedSetAsides(QString inboundPath, QString failedPath, qint64 quietMs, qint64 watchMs,
                      std::function<qint64()> clockMs = {});

    // What tells a file's change: its inode, size and modification time.
    struct Version
    {
        qint64 inode = -1;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        bool operator==(const Version &o) const
        {
            return inode == o.inode && size == o.size && modifiedNs == o.modifiedNs;
        }
    };
    // The file's version now (an inode of -1 for none).
    static Version VersionOf(const QString &path);

    // The file set aside as `failedName` from the inbound name `inboundName`
    // is watched from now on. `size` and `modifiedNs` are what it was judged
    // by, before it was moved: its writer may go on at once.
    void Watch(const QString &failedName, const QString &inboundName, qint64 size, qint64 modifiedNs);
    bool Empty() const { return m_watched.isEmpty(); }
    // Looks at the files watched: those a writer finished are renamed back
    // inbound (logged); their inbound names are given back. One that went,
    // or did not change in time, is no longer watched.
    QStringList TakeBackFinished();

private:
    struct Watched
    {
        QString inboundName;
        qint64 setAsideMs = 0;     // when it was set aside
        Version version;           // as last seen (first: as set aside)
        qint64 changedMs = -1;     // when it was last seen changed (-1: never)
    };

    QString m_inboundPath;
    QString m_failedPath;
    qint64 m_quietMs;
    qint64 m_watchMs;
    std::function<qint64()> m_clockMs;
    QHash<QString, Watched> m_watched;   // name in the failed folder -> what is known of it
};
