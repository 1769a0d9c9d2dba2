#pragma once

#include "PatientMerge.h"

// The file steps that the merge, its completion and its undo share.

// The kept original of a file of the merge, in the merge's backup folder.
QString KeptOriginalPath(const MergeJob &job, const MergeFile &file);

// Rewrites the files of the merged studies that are in the store but not in
// the job (with `allFiles`, every file of those studies) and do not carry the
// target identity: each is added to the record first, its original kept,
// then rewritten; the study folders are flushed. Throws AppError.
void RewriteArrivedFiles(MergeJob &job, bool allFiles);

// Inside a handler: rethrows the exception being handled, as
// MergeNotRestored when some originals are not back.
[[noreturn]] void RethrowAfterUndo(const QStringList &notRestored);
