#pragma once

#include <AppError.h>
#include <PatientIdentityFile.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

class DbConnection;

// Moving the studies of one patient onto another. The merge writes its
// record first (MergeRecord), then keeps every original image file in a
// backup folder on the image store's own file system (a second name of the
// same file, so keeping costs no space and putting it back is a rename),
// rewrites each file with the target identity in its own place (temporary
// name, flush, rename), and only when every file is rewritten and flushed
// re-links the studies to the target's patient row, in one transaction that
// also rewrites the files that arrived meanwhile and records each study's
// old and new identity. A failure before the re-link puts every original
// back. A merge that a stop interrupts (a kill, a power loss) is finished,
// or else undone, at the next login from its record.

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

// A merged study as it was before: its patient row and that row's identity.
struct MergeStudy
{
    QString studyUid;
    qint64 patientRowId = 0;
    PatientIdentity identity;
};

struct MergePlan
{
    QString clickedPatientId;
    QStringList studyUids;        // every study of the clicked patient ID
    std::vector<MergeFile> files; // their images with valid UIDs
};

// Everything a merge needs to run, finish or be undone; what its record holds.
struct MergeJob
{
    QString imageStore;
    QString backupFolder;
    QString recordPath;
    QString clickedName;               // as the study list showed it
    MergeTarget target;
    std::vector<MergeStudy> studies;   // each merged study before the merge
    std::vector<MergeFile> files;      // the planned files, then those that arrived
    bool undoing = false;              // failed: only putting the originals back is left
};

// The tblPatients row of the shown patient: of the rows with that patient ID
// the one whose name is the shown name (carets read as blanks), else the
// oldest. nullopt when no row has the ID.
std::optional<MergeTarget> ReadMergeTarget(DbConnection &db, const QString &patientId, const QString &shownName);

// Every study of the clicked patient ID and its images.
MergePlan PlanMerge(DbConnection &db, const QString &clickedPatientId);

// Where a user's merges keep their originals: the profile's "backup" folder
// when it lies on the image store's file system, else ".backup" inside the
// image store (a store mounted on a disk of its own), so that an original
// is kept and put back by renaming, never by copying.
QString MergeBackupRoot(const QString &userDir);

// Makes a new, empty backup folder for one merge below `backupRoot`, named
// after the patient (characters other than letters, digits, '-' and '_'
// become '_') and the time. Throws AppError.
QString MakeMergeBackupFolder(const QString &backupRoot, const QString &patientName);

// Prepares a merge of the planned studies onto the target: makes its backup
// folder and writes its record, flushed. Nothing in the store or database is
// changed yet. Throws AppError (the merge cannot start).
MergeJob BeginMerge(DbConnection &db, const QString &userDir, const MergePlan &plan, const MergeTarget &target,
                    const QString &clickedName);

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

// The file work of a merge (on a worker thread); `progress` is told the
// number of files done (originals kept first, then rewrites: 2 x files in
// all). A file that carries the target identity already is left as it is.
// On failure every original is put back and AppError is thrown;
// MergeNotRestored when some could not be.
void RewriteMergeFiles(const MergeJob &job, const std::function<void(int)> &progress = {});

// Ends a merge whose files are rewritten (on the thread of `db`): rewrites
// the files of the merged studies that arrived meanwhile, re-links the
// studies to the target and records their old and new identities in one
// transaction, and removes the record. A failure before the commit puts
// every original back and throws AppError (MergeNotRestored as above).
void CompleteMerge(DbConnection &db, MergeJob &job);

// Puts every original of the job back and removes its record (when all are
// back) and its emptied backup folder. Returns the files that are not back.
QStringList UndoMerge(const MergeJob &job);

// The record of a user's interrupted merge, if any (see MergeRecord.h).
QString MergeRecordPath(const QString &userDir);

// At login: finishes a merge that a stop interrupted, or undoes it when it
// cannot be finished, and returns what the reader is to be told (once);
// nullopt when no merge was interrupted.
std::optional<QString> ResumeInterruptedMerge(DbConnection &db, const QString &userDir);

// Called before each file of a merge is rewritten, with its 0-based number:
// a seam for tests that fail or stop a merge between two files.
void SetMergeFileHook(std::function<void(int)> hook);
