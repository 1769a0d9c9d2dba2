// Moving files into the store and the failed folder: what a power cut or a
// name outside could catch between the steps.
#include "FolderFlushes.h"
#include "MountNamespace.h"
#include "RegistrarTestSupport.h"
#include "SystemPrivileges.h"
#include "OwnerOnlyFiles.h"
#include "StoreFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeFile(const QString &path, const QByteArray &data, mode_t mode)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size())
        return false;
    f.close();
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st;
}

} // namespace

TEST(StoreFileMoves, AFileOfItsOwnIsRenamedOwnerOnlyAndAnyOtherIsCopiedKeepingItsSourceUntilTheFolderIsFlushed)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    QARVEL_SKIP_WITHOUT(Privilege::FileOwners);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString inbound = dir.path() + QStringLiteral("/inbound/");
    const QString sameDisk = dir.path() + QStringLiteral("/store/");
    const QString otherDisk = dir.path() + QStringLiteral("/other/");
    const QString outside = dir.path() + QStringLiteral("/outside/");
    for (const QString &folder : {inbound, sameDisk, otherDisk, outside})
        ASSERT_TRUE(QDir().mkpath(folder));

    struct Case
    {
        const char *name;
        QString targetFolder;
        bool hardLink;       // the inbound file has a second name outside
        uid_t owner;         // of the inbound file
        bool renamed;        // else copied
    };
    const Case cases[] = {
        {"own file, mode 0644, same disk", sameDisk, false, ::geteuid(), true},
        {"own file, other disk", otherDisk, false, ::geteuid(), false},
        {"hard link, same disk", sameDisk, true, ::geteuid(), false},
        {"another user's file, same disk", sameDisk, false, ::geteuid() + 4242, false},
    };
    // The other disk is a tmpfs of this test's own mount namespace, so the
    // cases run in a child process; each failed check is its exit status.
    const int status = RunInOwnMountNamespace([&] { return MountSmallDisk(otherDisk, 4096); }, [&] {
        MakeNewFilesOwnerOnly();   // as every program does first
        int number = 0;
        for (const Case &c : cases) {
            number += 10;
            const QString name = QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')) + ".dcm";
            const QString source = inbound + name, target = c.targetFolder + name;
            const QByteArray data = QByteArray("image ") + c.name;
            if (!writeFile(source, data, 0644))
                return number + 1;
            const QString outsideName = outside + name;
            if (c.hardLink && ::link(QFile::encodeName(source).constData(), QFile::encodeName(outsideName).constData()) != 0)
                return number + 2;
            if (c.owner != ::geteuid() && ::chown(QFile::encodeName(source).constData(), c.owner, ::getegid()) != 0)
                return number + 3;
            const ino_t sourceInode = statOf(source).st_ino;

            FolderFlushes flushes;
            MoveFileInto(source, target, flushes);
            if (FileContent(target) != data)
                return number + 4;
            // A copy's source stays until the target's folder is on the disk.
            if (QFile::exists(source) == c.renamed)
                return number + 5;
            if (!flushes.FlushAll().isEmpty() || QFile::exists(source))
                return number + 6;
            const struct stat stored = statOf(target);
            if ((stored.st_ino == sourceInode) != c.renamed || stored.st_nlink != 1)
                return number + 7;
            if ((stored.st_mode & (S_IRWXG | S_IRWXO)) != 0 || stored.st_uid != ::geteuid())
                return number + 8;
            if (c.hardLink && FileContent(outsideName) != data)
                return number + 9;
        }
        // A copy undone before the flush (its target gone) keeps its source.
        const QString source = inbound + QStringLiteral("undone.dcm");
        if (!writeFile(source, "undone", 0600))
            return 101;
        FolderFlushes flushes;
        MoveFileInto(source, otherDisk + QStringLiteral("undone.dcm"), flushes);
        QFile::remove(otherDisk + QStringLiteral("undone.dcm"));
        if (!flushes.FlushAll().isEmpty())
            return 103;
        return QFile::exists(source) ? 0 : 102;
    });
    ASSERT_NE(status, kNoMountNamespace) << "no mount namespace for the other disk";
    EXPECT_EQ(status, 0) << "case " << status / 10 << ", check " << status % 10;
}
