#include "MergeFileWork.h"
#include "MergeRecord.h"

#include <AtomicFile.h>
#include <DicomUid.h>
#include <ErrorLog.h>
#include <ImageStorePath.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSource = QStringLiteral("PatientManagerForm lvStudies_DblClick");

std::function<void(int)> &fileHook()
{
    static std::function<void(int)> hook;
    return hook;
}

QString storedPath(const MergeJob &job, const MergeFile &file)
{
    return StoredFilePath(job.imageStore, file.studyUid, file.imageUid);
}

// Keeps the original as a second name in the backup folder: no space is
// needed, and the rewrite (a new file renamed over the old name) leaves it
// untouched. Where the file system has no hard links, a copy. A name kept by
// an earlier run of the same merge stays: it is the original.
void keepOriginal(const QString &original, const QString &kept)
{
    const QByteArray from = QFile::encodeName(original);
    const QByteArray to = QFile::encodeName(kept);
    if (::link(from.constData(), to.constData()) == 0 || errno == EEXIST)
        return;
    if (errno == EPERM || errno == EMLINK || errno == EXDEV || errno == EOPNOTSUPP) {
        CopyFileAtomically(original, kept, AtomicFile::Durability::Flushed);
        return;
    }
    ThrowFileError(errno, QStringLiteral("Cannot keep the original of %1 in %2").arg(original, kept));
}

bool sameFile(const QString &a, const QString &b)
{
    struct stat sa {}, sb {};
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 && ::stat(QFile::encodeName(b).constData(), &sb) == 0
        && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Puts one original back by renaming its kept name over the file; an
// original that was never replaced only loses its second name. False when
// the file keeps the new identity.
bool putOriginalBack(const MergeJob &job, const MergeFile &file, const PatientIdentity &oldIdentity)
{
    const QString kept = KeptOriginalPath(job, file);
    const QString stored = storedPath(job, file);
    if (!QFile::exists(kept)) {
        // Never kept, so never rewritten, unless the file carries the new
        // identity (its kept name was lost).
        if (!QFile::exists(stored) || SameWrittenIdentity(oldIdentity, job.target.identity))
            return true;
        try {
            return !SameWrittenIdentity(ReadPatientIdentity(stored), job.target.identity);
        } catch (...) {
            LogCurrentException(kSource);
            return false;
        }
    }
    if (sameFile(kept, stored))
        return QFile::remove(kept);
    if (::rename(QFile::encodeName(kept).constData(), QFile::encodeName(stored).constData()) == 0)
        return true;
    LogError(ErrorNumber::FileIo,
             QStringLiteral("Cannot put the original %1 back as %2: %3")
                 .arg(kept, stored, QString::fromLocal8Bit(std::strerror(errno))),
             kSource);
    return false;
}

PatientIdentity oldIdentityOf(const MergeJob &job, const QString &studyUid)
{
    for (const MergeStudy &study : job.studies)
        if (study.studyUid == studyUid)
            return study.identity;
    return {};
}

void syncFolders(const std::set<QString> &folders)
{
    for (const QString &folder : folders)
        SyncFolder(folder);
}

} // namespace

void SetMergeFileHook(std::function<void(int)> hook)
{
    fileHook() = std::move(hook);
}

QString KeptOriginalPath(const MergeJob &job, const MergeFile &file)
{
    return JoinPathComponent(job.backupFolder, file.imageUid + QStringLiteral(".dcm"));
}

[[noreturn]] void RethrowAfterUndo(const QStringList &notRestored)
{
    if (notRestored.isEmpty())
        throw;
    int number = ErrorNumber::FileIo;
    QString description;
    try {
        throw;
    } catch (const AppError &error) {
        number = error.number();
        description = error.description();
    } catch (const std::exception &error) {
        description = QString::fromLocal8Bit(error.what());
    }
    throw MergeNotRestored(number, description, notRestored);
}

void RewriteMergeFiles(const MergeJob &job, const std::function<void(int)> &progress)
{
    int done = 0;
    const auto step = [&] {
        if (progress)
            progress(++done);
    };
    try {
        std::vector<const MergeFile *> present;
        // Every original is kept before anything changes.
        for (const MergeFile &file : job.files) {
            const QString stored = storedPath(job, file);
            if (QFile::exists(stored)) {
                keepOriginal(stored, KeptOriginalPath(job, file));
                present.push_back(&file);
            }
            step();
        }
        SyncFolder(job.backupFolder);
        std::set<QString> studyFolders;
        for (size_t k = 0; k < present.size(); ++k) {
            if (fileHook())
                fileHook()(int(k));
            const QString stored = storedPath(job, *present[k]);
            if (!SameWrittenIdentity(ReadPatientIdentity(stored), job.target.identity))
                WritePatientIdentity(stored, job.target.identity);
            studyFolders.insert(StudyFolderInStore(job.imageStore, present[k]->studyUid));
            step();
        }
        // The renames are on the disk before any row names the new files.
        syncFolders(studyFolders);
    } catch (...) {
        RethrowAfterUndo(UndoMerge(job));
    }
}

void RewriteArrivedFiles(MergeJob &job, bool allFiles)
{
    QSet<QString> known;
    if (!allFiles)
        for (const MergeFile &file : job.files)
            known.insert(file.imageUid);
    std::vector<MergeFile> arrived;
    for (const MergeStudy &study : job.studies) {
        const QString folder = StudyFolderInStore(job.imageStore, study.studyUid);
        for (const QString &name : QDir(folder).entryList({QStringLiteral("*.dcm")}, QDir::Files)) {
            const MergeFile file{study.studyUid, name.chopped(4)};
            if (!IsValidDicomUid(file.imageUid) || known.contains(file.imageUid))
                continue;
            if (SameWrittenIdentity(ReadPatientIdentity(storedPath(job, file)), job.target.identity))
                continue;
            arrived.push_back(file);
        }
    }
    if (arrived.empty())
        return;
    // Named in the record before they are touched.
    QSet<QString> recorded;
    for (const MergeFile &file : job.files)
        recorded.insert(file.imageUid);
    for (const MergeFile &file : arrived)
        if (!recorded.contains(file.imageUid))
            job.files.push_back(file);
    MergeRecord::Write(job);
    for (const MergeFile &file : arrived)
        keepOriginal(storedPath(job, file), KeptOriginalPath(job, file));
    SyncFolder(job.backupFolder);
    std::set<QString> studyFolders;
    for (const MergeFile &file : arrived) {
        WritePatientIdentity(storedPath(job, file), job.target.identity);
        studyFolders.insert(StudyFolderInStore(job.imageStore, file.studyUid));
        LogError(0,
                 QStringLiteral("Image %1 of merged study %2 arrived during the merge; it was rewritten with the "
                                "identity of patient \"%3\"")
                     .arg(file.imageUid, file.studyUid, job.target.identity.patientId),
                 kSource);
    }
    syncFolders(studyFolders);
}

QStringList UndoMerge(const MergeJob &job)
{
    QStringList notRestored;
    std::set<QString> studyFolders;
    for (const MergeFile &file : job.files) {
        if (!putOriginalBack(job, file, oldIdentityOf(job, file.studyUid)))
            notRestored << storedPath(job, file);
        studyFolders.insert(StudyFolderInStore(job.imageStore, file.studyUid));
    }
    RunLogged(kSource, [&] {
        for (const QString &folder : studyFolders)
            if (QFileInfo::exists(folder))
                SyncFolder(folder);
        // Nothing of this merge is kept any more: its folder goes.
        if (QDir(job.backupFolder).isEmpty())
            QDir().rmdir(job.backupFolder);
        if (notRestored.isEmpty()) {
            MergeRecord::Remove(job.recordPath);
        } else {
            // The next login tries again to put them back, and only that.
            MergeJob undoing = job;
            undoing.undoing = true;
            MergeRecord::Write(undoing);
        }
    });
    return notRestored;
}
