#pragma once

#include "PatientIdentityFile.h"

#include <AppError.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class DbConnection;

// Moving the studies of one patient onto another: the image files of the
// studies are copied into a backup folder of this merge, each is rewritten
// with the target identity in its own place (temporary name, then rename),
// and only when every file is rewritten are the studies re-linked to the
// target's patient row, in one transaction. A failure restores the
// originals from the copies and re-links nothing. Because each file is
// replaced whole and the re-link comes last, a merge that is killed leaves
// every image readable under one identity or the other, the studies still
// under the clicked patient, and running it again completes it.

// The patient the studies go to: its tblPatients row.
struct MergeTarget
{
    qint64 rowId = 0;
    PatientIdentity identity;
};

// One image file of the merged studies.
struct MergeFile
{
    QString studyUid;
    QString imageUid;
};

struct MergePlan
{
    QString clickedPatientId;
    QStringList studyUids;        // every study of the clicked patient ID
    std::vector<MergeFile> files; // their images with valid UIDs
};

// The tblPatients row of the shown patient: of the rows with that patient ID
// the one whose name is the shown name (carets read as blanks), else the
// oldest. nullopt when no row has the ID.
std::optional<MergeTarget> ReadMergeTarget(DbConnection &db, const QString &patientId, const QString &shownName);

// Every study of the clicked patient ID and its images.
MergePlan PlanMerge(DbConnection &db, const QString &clickedPatientId);

// Makes a new, empty backup folder for one merge below `backupRoot`, named
// after the patient (characters other than letters, digits, '-' and '_'
// become '_') and the time. Throws AppError.
QString MakeMergeBackupFolder(const QString &backupRoot, const QString &patientName);

// A merge that failed and could not put every rewritten file back: the
// cause, and the files still carrying the new identity.
class MergeNotRestored : public AppError
{
public:
    MergeNotRestored(int number, const QString &description, QStringList notRestored)
        : AppError(number, description), m_notRestored(std::move(notRestored))
    {
    }
    const QStringList &notRestored() const { return m_notRestored; }

private:
    QStringList m_notRestored;
};

// The file work of a merge; `progress` is told the number of files done
// (copies first, then rewrites: 2 x files in all). Throws AppError after
// restoring every rewritten file from its copy; MergeNotRestored when some
// of them could not be restored.
void RewriteMergeFiles(const QString &imageStore, const QString &backupFolder, const MergePlan &plan,
                       const PatientIdentity &identity, const std::function<void(int)> &progress = {});

// Re-links the planned studies to the target's row (one transaction).
void RelinkMergedStudies(DbConnection &db, const MergePlan &plan, qint64 targetRowId);

// Puts the copies back over the rewritten files (after a failed re-link).
// Returns the files that could not be restored.
QStringList RestoreMergeFiles(const QString &imageStore, const QString &backupFolder, const MergePlan &plan);

// Called before each file of a merge is rewritten, with its 0-based number:
// a seam for tests that fail or stop a merge between two files.
void SetMergeFileHook(std::function<void(int)> hook);
