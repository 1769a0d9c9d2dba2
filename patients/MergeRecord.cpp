/*
 * Saves a merge job as a crash record of keyed string lists and reads it back. One "merge" entry
 * holds the folders, the clicked name, the target row and identity, and the run or undo marker.
 * Each study and each file then gets its own entry, keyed by its UID. Write sets every entry of
 * the job and writes them flushed. Remove writes the record with no entries set.
 */
#include "MergeRecord.h"

#include <CrashRecord.h>
#include <DicomUid.h>

#include <QDir>
#include <QFileInfo>

namespace {

const QString kMerge = QStringLiteral("merge");
const QString kStudy = QStringLiteral("study:");
const QString kFile = QStringLiteral("file:");

// Four fields in a fixed order; an invalid birth date is stored as an empty field.
QStringList identityFields(const PatientIdentity &identity)
{
    return {identity.patientId, identity.name,
            identity.birthDate.isValid() ? identity.birthDate.toString(QStringLiteral("yyyyMMdd")) : QString(),
            identity.sex};
}

// Reads four fields from `first` on; a missing one comes back empty, and an empty or malformed
// date gives an invalid QDate.
PatientIdentity identityFrom(const QStringList &fields, int first)
{
    return {fields.value(first), fields.value(first + 1),
            QDate::fromString(fields.value(first + 2), QStringLiteral("yyyyMMdd")), fields.value(first + 3)};
}

} // namespace

namespace MergeRecord {

void Write(const MergeJob &job)
{
    CrashRecord record(job.recordPath);
    // Folders relative to the profile: the program folder may be moved whole.
    const QDir profile = QFileInfo(job.recordPath).absoluteDir();
    // Fields 0 to 3 are the two folders, the clicked name and the target row, 4 to 7 the target
    // identity, and 8 the run or undo marker.
    record.Set(kMerge, QStringList{profile.relativeFilePath(job.imageStore), profile.relativeFilePath(job.backupFolder),
                                   job.clickedName, QString::number(job.target.rowId)}
                           + identityFields(job.target.identity)
                           + QStringList{job.undoing ? QStringLiteral("undo") : QStringLiteral("run")});
    for (const MergeStudy &study : job.studies)
        record.Set(kStudy + study.studyUid,
                   QStringList{QString::number(study.patientRowId)} + identityFields(study.identity));
    for (const MergeFile &file : job.files)
        record.Set(kFile + file.imageUid, {file.studyUid});
    record.Write(AtomicFile::Durability::Flushed);
}

std::optional<MergeJob> Read(const QString &path)
{
    const CrashRecord::Entries entries = CrashRecord::ReadFile(path);
    const QStringList merge = entries.value(kMerge);
    // Eight fields is the least a readable job has; a record without the ninth reads as a running
    // merge, not an undo.
    if (merge.size() < 8)
        return std::nullopt;
    MergeJob job;
    job.recordPath = path;
    const QDir profile = QFileInfo(path).absoluteDir();
    job.imageStore = QDir::cleanPath(profile.absoluteFilePath(merge[0]));
    job.backupFolder = QDir::cleanPath(profile.absoluteFilePath(merge[1]));
    job.undoing = merge.value(8) == QLatin1String("undo");
    job.clickedName = merge[2];
    job.target.rowId = merge[3].toLongLong();
    job.target.identity = identityFrom(merge, 4);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        // The UIDs become paths: only valid ones are taken back.
        if (it.key().startsWith(kStudy)) {
            MergeStudy study{it.key().mid(kStudy.size()), it.value().value(0).toLongLong(),
                             identityFrom(it.value(), 1)};
            if (IsValidDicomUid(study.studyUid))
                job.studies.push_back(study);
        } else if (it.key().startsWith(kFile)) {
            // The study UID is the entry's first value, and the image UID is what follows the
            // key's prefix.
            MergeFile file{it.value().value(0), it.key().mid(kFile.size())};
            if (IsValidDicomUid(file.studyUid) && IsValidDicomUid(file.imageUid))
                job.files.push_back(file);
        }
    }
    return job;
}

void Remove(const QString &path)
{
    CrashRecord(path).Write(AtomicFile::Durability::Flushed);
}

} // namespace MergeRecord
