#pragma once

#include <QByteArray>
#include <QString>

// Writing a file so that a reader (another program, or this one after a
// crash) finds either the old file or the whole new one, never part of one:
// the data goes to a hidden temporary name in the target's folder and is then
// renamed over the target. With Durability::Flushed the data is on the disk
// before the rename and the rename is on the disk before Commit returns, so a
// power loss leaves the old or the new file as well. With
// Durability::DataFlushed the data is on the disk before the rename, and the
// folder is left to the caller, who flushes it once for many files
// (SyncFolder).
class AtomicFile
{
public:
    enum class Durability { Flushed, DataFlushed, Unflushed };

    explicit AtomicFile(QString target, Durability durability = Durability::Flushed);
    ~AtomicFile();   // removes the temporary file unless committed
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // Where the writer puts the data: a hidden name beside the target,
    // unique among threads and processes.
    QString TemporaryPath() const { return m_temporary; }
    QString Target() const { return m_target; }

    // Renames the temporary file over the target (flushing first and after,
    // when asked to). Throws AppError (transient for disk full and I/O
    // trouble); the temporary file is removed then.
    void Commit();

    // A hidden temporary name beside `path`.
    static QString TemporaryPathFor(const QString &path);
    // Commit for a temporary file made elsewhere: renames `temporary` over
    // `target`; removes it and throws AppError when that fails.
    static void RenameIntoPlace(const QString &temporary, const QString &target, Durability durability);

private:
    QString m_target;
    QString m_temporary;
    Durability m_durability;
    bool m_committed = false;
};

// Writes `data` as the whole content of `path`. Throws AppError.
void WriteFileAtomically(const QString &path, const QByteArray &data,
                         AtomicFile::Durability durability = AtomicFile::Durability::Flushed);

// Copies `source` to `target`, replacing a file of that name. Throws AppError.
void CopyFileAtomically(const QString &source, const QString &target,
                        AtomicFile::Durability durability = AtomicFile::Durability::Flushed);

// Flushes a folder's entries (a rename or a new name in it) to the disk.
void SyncFolder(const QString &folder);

// Flushes a file's data to the disk. Throws AppError.
void SyncFile(const QString &path);

// The AppError for a failed system call: the errno as one of our error
// numbers, its text after `what`, transient when it may pass by itself (disk
// full, I/O, a folder that is not there, resources).
[[noreturn]] void ThrowFileError(int code, const QString &what);
