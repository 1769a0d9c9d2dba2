#pragma once

#include <QString>

// File moves into the image store and the failed folder. A target never holds
// half a file: on one file system the move is a rename; across file systems
// the data goes to a temporary dot-name in the target folder, is flushed and
// renamed into place, and only then is the source removed. An existing target
// is replaced.
//
// Throws AppError; failures that may pass by themselves (disk full, I/O, a
// target folder that is not there) are marked transient.
void MoveFileInto(const QString &source, const QString &target);

// MoveFileInto for the image store: the file's data is on the disk before
// it takes its name there; the target folder is left to the caller to flush
// (SyncFolder), once for all files moved in a batch. Throws AppError.
void MoveFileIntoStore(const QString &source, const QString &target);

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
