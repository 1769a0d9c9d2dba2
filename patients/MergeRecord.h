#pragma once

#include "PatientMerge.h"

#include <optional>

// The record of a running patient merge, in the user's profile: written and
// flushed before the merge changes anything, extended (flushed) before a file
// that arrived meanwhile is touched, removed when the merge is finished or
// undone. A record found at login names a merge that a stop interrupted.
namespace MergeRecord {

// Writes the whole job as the record, flushed to the disk. Throws AppError.
void Write(const MergeJob &job);

// The job of the record at `path`; nullopt when there is none or it cannot
// be read as one.
std::optional<MergeJob> Read(const QString &path);

// Removes the record (flushed). Throws AppError.
void Remove(const QString &path);

} // namespace MergeRecord
