#pragma once

// Writing files of the DICOM layer by writers that take a path (DCMTK's file
// writer, Qt's image writer): the data goes to a temporary name beside the
// final one, which is then renamed over it (see AtomicFile), so a reader never
// sees half a file.

#include <QString>

namespace dicom {

// A hidden name in the folder of `path`, unique among threads and processes.
QString TemporaryPathBeside(const QString &path);

// Renames `temporary` to `path`, replacing a file of that name; removes the
// temporary file and throws AppError when that fails. Nothing is flushed:
// the callers write pictures and files that are made again when lost.
void ReplaceFileWith(const QString &temporary, const QString &path);

} // namespace dicom
