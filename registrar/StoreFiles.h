#pragma once

#include "AppError.h"

#include <QString>

#include <functional>

class FolderFlushes;

// File moves into the image store, the failed folder and back inbound. A
// target never holds half a file, and never shares its data with a name
// outside: a file that is the registrar's alone (one name, its owner the
// registrar's user) on the target's file system is renamed, made owner-only
// first; any other file, and one that may not be renamed (an immutable
// file), is copied (to a temporary dot-name in the target folder, its data
// flushed, renamed into place), and its source is removed only once the
// target folder is flushed, if it may be (FolderFlushes gives back one that
// may not). The file's data is on the disk before it takes its name there.
// An existing target is replaced.
//
// Throws AppError; failures that may pass by themselves (disk full, I/O, a
// target folder that is not there) are marked transient.

// What a move into the store must respect of a file that others could write.
struct MoveGuard
{
    // Copied, never renamed: no lease kept writers away, so the stored file
    // must not be theirs. The copy is undone when the file changed meanwhile.
    bool copyOnly = false;
    // When given: true while no one has opened the file for writing since it
    // was taken (its lease is intact). Asked before the move and after it.
    std::function<bool()> unopened;
};

// Thrown when a MoveGuard stops a move: the file is where it was, as it was.
class FileInUse : public AppError
{
public:
    using AppError::AppError;
};

// The target folder is added to `flushes`, and the source of a copy is
// removed by its FlushAll: one flush per folder for all files of a batch.
void MoveFileInto(const QString &source, const QString &target, FolderFlushes &flushes,
                  const MoveGuard &guard = {});

// How SetFileAside left a file.
enum class SetAside {
    Renamed,      // the file itself (and whoever still holds it) is in the target
    Copied,       // a copy is, and the original, which no one could write
                  // meanwhile (its read lease held), is gone
    Changed,      // the file changed while it was copied: no copy, it stays
    MayBeWritten, // no lease to be had, so a writer may still hold it: not
                  // copied, it stays (removing it would leave that writer's
                  // last bytes in a file no one can find)
    Refused       // the file cannot be moved nor removed here (a sticky
                  // folder, another owner): no copy, it stays
};

// Sets a file aside (into the failed folder) by rename, so that a writer that
// still holds it writes into the file set aside and no byte is lost; `target`
// is replaced, and only once the file is in its place. Only where the rename
// is refused for another file system is it copied: under a read lease, so
// that no writer can hold it, and the original removed only when it did not
// change meanwhile (else the copy is undone). Where the rename is refused for
// want of permission, nothing is copied. Throws AppError.
SetAside SetFileAside(const QString &source, const QString &target);

// `name` numbered `n` ("name.dcm" -> "name-<n>.dcm"); `name` itself for n < 2.
QString NumberedName(const QString &name, int n);
// A name in `folder` that no file has: `name` itself when it is free, else
// the first of NumberedName(name, 2, 3...) that is.
QString FreeNameIn(const QString &folder, const QString &name);

// Renames `source` to `target` unless a file of that name is there: false
// then, and both stay as they are. Throws AppError.
bool RenameIfAbsent(const QString &source, const QString &target);
// The same on names in folders given as descriptors (as renameat): 0, or the
// errno (EEXIST when a file of that name is there).
int RenameIfAbsentAt(int sourceFolder, const char *source, int targetFolder, const char *target);

// Moves a symbolic link itself (never what it points to) to `target`.
// Throws AppError.
void MoveLinkInto(const QString &link, const QString &target);

// Copies `source` to `target` as MoveFileInto writes across file systems, but
// never over an existing `target`: returns false then and leaves it as it is.
// Throws AppError.
bool CopyFileIfAbsent(const QString &source, const QString &target);

// Creates one folder level when missing; true when it made it. Throws
// AppError (transient when the parent is missing or the disk is full).
bool EnsureFolder(const QString &folder);

// Removes a file also when it is read-only; a missing file is no error.
void ForceRemoveFile(const QString &path);
