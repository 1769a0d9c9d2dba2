#include "MergeFileWork.h"
#include "MergeRecord.h"

#include <DbConnection.h>
#include <ErrorLog.h>
#include <MergedStudies.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSource = QStringLiteral("PatientManagerForm lvStudies_DblClick");

// True when every merged study is linked to the target already: the re-link
// was committed before the merge stopped.
bool relinked(DbConnection &db, const MergeJob &job)
{
    for (const MergeStudy &study : job.studies) {
        const auto row = db.Scalar(QStringLiteral("SELECT tblPatientsID FROM tblStudies WHERE StudyUID = ?"),
                                   {study.studyUid});
        if (row && row->toLongLong() != job.target.rowId)
            return false;
    }
    return true;
}

constexpr int kRelinkAttempts = 6;   // each waits the connection's busy timeout

// One transaction: the files filed since the last look (the registrar
// cannot commit rows for more meanwhile), the studies to the target, and
// each study's old and new identity for the images that arrive later.
void relink(DbConnection &db, MergeJob &job)
{
    DbTransaction transaction(db);
    RewriteArrivedFiles(job, false);
    for (const MergeStudy &study : job.studies) {
        db.ExecuteNonQuery(QStringLiteral("UPDATE tblStudies SET tblPatientsID = ? WHERE StudyUID = ?"),
                           {job.target.rowId, study.studyUid});
        StudyDatabase::RecordMergedStudy(db, study.studyUid, study.identity, job.target.identity);
    }
    transaction.Commit();
}

QString displayName(const QString &name)
{
    return QString(name).replace(QLatin1Char('^'), QLatin1Char(' ')).simplified();
}

} // namespace

void CompleteMerge(DbConnection &db, MergeJob &job)
{
    try {
        // Files filed while the others were rewritten; the few filed from
        // now on are taken inside the re-link's transaction.
        RewriteArrivedFiles(job, false);
        // The registrar holds the database while it files a batch: the
        // re-link waits for it (and tries a passing fault again) rather
        // than undo the merge.
        for (int attempt = 1;; ++attempt) {
            try {
                relink(db, job);
                break;
            } catch (const AppError &e) {
                if (!e.isTransient() || attempt == kRelinkAttempts)
                    throw;
            }
        }
    } catch (...) {
        RethrowAfterUndo(UndoMerge(job));
    }
    // A file filed between the last look and the commit; from the commit on,
    // the registrar rewrites arrivals itself. Should this fail, the record
    // stays and the next login finishes the files.
    RunLogged(kSource, [&] {
        RewriteArrivedFiles(job, false);
        MergeRecord::Remove(job.recordPath);
    });
}

std::optional<QString> ResumeInterruptedMerge(DbConnection &db, const QString &userDir)
{
    const QString path = MergeRecordPath(userDir);
    if (!QFileInfo::exists(path))
        return std::nullopt;
    std::optional<MergeJob> job = MergeRecord::Read(path);
    if (!job) {
        // Kept for whoever looks into it, out of the way of the next merge.
        const QString aside = path + QStringLiteral(".unreadable-")
                              + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        QFile::rename(path, aside);
        LogError(ErrorNumber::BadValue,
                 QStringLiteral("The record of an interrupted patient merge cannot be read; it is kept as %1").arg(aside),
                 kSource);
        return std::nullopt;
    }
    const QString merged = QStringLiteral("The merge of patient %1 into patient %2 ")
                               .arg(displayName(job->clickedName), displayName(job->target.identity.name));
    const auto notRestoredText = [&](const QStringList &left) {
        return QStringLiteral("%1 images could not be restored. Their originals are in %2.")
            .arg(left.size())
            .arg(job->backupFolder);
    };
    LogError(0, QStringLiteral("A patient merge was interrupted (%1); it is settled now").arg(path), kSource);

    if (job->undoing) {
        const QStringList left = UndoMerge(*job);
        if (!left.isEmpty())
            return merged + QStringLiteral("failed earlier. ") + notRestoredText(left);
        LogError(0, QStringLiteral("The failed patient merge is undone"), kSource);
        return merged + QStringLiteral("failed earlier; every image is now restored.");
    }
    try {
        if (relinked(db, *job)) {
            // Only files are left to finish; there is nothing to undo.
            RewriteArrivedFiles(*job, true);
            MergeRecord::Remove(job->recordPath);
        } else {
            RewriteMergeFiles(*job);
            CompleteMerge(db, *job);
        }
        LogError(0, QStringLiteral("The interrupted patient merge is completed"), kSource);
        return merged + QStringLiteral("was interrupted when the workstation stopped; it has now been completed.");
    } catch (const MergeNotRestored &e) {
        LogError(e.number(), e.description(), kSource);
        return merged + QStringLiteral("was interrupted and could not be completed (%1). ").arg(e.description())
            + notRestoredText(e.notRestored());
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), kSource);
        if (QFileInfo::exists(job->recordPath))
            return merged + QStringLiteral("was interrupted and could not be completed (%1); it will be tried again "
                                           "at the next login.")
                                .arg(e.description());
        return merged + QStringLiteral("was interrupted and could not be completed (%1); it was undone: every image "
                                       "is as it was before.")
                            .arg(e.description());
    }
}
