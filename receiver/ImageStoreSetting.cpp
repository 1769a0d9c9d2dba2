/*
 * Caches the img_store_dir value of the last ini file read. The file is read again only when the
 * path, its existence, device, inode, size or modification time differ from the last look.
 */
#include "ImageStoreSetting.h"

#include "IniFile.h"

#include <QFile>

#include <mutex>
#include <sys/stat.h>

namespace {

struct Seen
{
    QString file;
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    QString store;
};

bool sameFile(const Seen &seen, const QString &file, bool exists, const struct stat &info)
{
    if (seen.file != file || seen.exists != exists)
        return false;
    return !exists
           || (seen.device == info.st_dev && seen.inode == info.st_ino && seen.size == info.st_size
               && seen.modified.tv_sec == info.st_mtim.tv_sec && seen.modified.tv_nsec == info.st_mtim.tv_nsec);
}

} // namespace

QString ImageStoreSetting(const QString &iniFile)
{
    static std::mutex mutex;
    static Seen seen;
    struct stat info {};
    const bool exists = ::stat(QFile::encodeName(iniFile).constData(), &info) == 0;
    std::lock_guard lock(mutex);
    // An empty file name marks the cache as not yet filled. A file missing at both looks reuses
    // the value read while it was missing.
    if (!seen.file.isEmpty() && sameFile(seen, iniFile, exists, info))
        return seen.store;
    seen.store = ReadIniString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), QString(), iniFile);
    seen.file = iniFile;
    seen.exists = exists;
    seen.device = info.st_dev;
    seen.inode = info.st_ino;
    seen.size = info.st_size;
    seen.modified = info.st_mtim;
    return seen.store;
}
