/*
 * Hands DICOM file writers a temporary name beside the target, then renames it over the target
 * through AtomicFile, with no flush.
 */
#include "DicomFileWrite.h"

#include "AtomicFile.h"

namespace dicom {

QString TemporaryPathBeside(const QString &path)
{
    return AtomicFile::TemporaryPathFor(path);
}

void ReplaceFileWith(const QString &temporary, const QString &path)
{
    AtomicFile::RenameIntoPlace(temporary, path, AtomicFile::Durability::Unflushed);
}

} // namespace dicom
