#pragma once

// Writing files of the DICOM layer: every file is written under a temporary
// name beside its final one and then renamed over it, so a reader (the
// registrar, the patient manager) never sees half a file.

#include <QString>

namespace dicom {

// A hidden name in the folder of `path`, unique among threads and processes.
QString TemporaryPathBeside(const QString &path);

// Renames `temporary` to `path`, replacing a file of that name; removes the
// temporary file and throws AppError when that fails.
void ReplaceFileWith(const QString &temporary, const QString &path);

} // namespace dicom
