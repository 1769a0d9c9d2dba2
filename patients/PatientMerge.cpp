/*
 * Reads what a patient merge starts from and prepares it before any file or row changes.
 * ReadMergeTarget picks the receiving tblPatients row. PlanMerge lists the clicked patient's
 * studies and their image files. BeginMerge snapshots each study's current patient row, refuses to
 * start while an earlier record exists, makes a fresh backup folder under MergeBackupRoot and
 * writes the record; if writing the record fails, it removes the folder again.
 */
#include "PatientMerge.h"

#include "MergeRecord.h"

#include <AppError.h>
#include <DbConnection.h>
#include <DicomUid.h>
#include <ErrorLog.h>
#include <ImageStorePath.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

namespace {

const QString kSource = QStringLiteral("PatientManagerForm lvStudies_DblClick");

// The identity of a tblPatients row (columns PatientID, WholeName,
// DateOfBirth, Gender).
PatientIdentity identityOfPatientRow(const DbResult &r)
{
    PatientIdentity identity;
    identity.patientId = r.Text(QStringLiteral("PatientID")).value_or(QString());
    identity.name = r.Text(QStringLiteral("WholeName")).value_or(QString());
    // The zero date is no birth date.
    const QDateTime birth = r.DateTime(QStringLiteral("DateOfBirth")).value_or(QDateTime());
    // A missing or unparsable DateOfBirth gives an invalid QDateTime and also leaves birthDate
    // unset.
    if (birth.isValid() && birth.date() != QDate(1899, 12, 30))
        identity.birthDate = birth.date();
    identity.sex = r.Text(QStringLiteral("Gender")).value_or(QString());
    return identity;
}

// The device of a folder, or of the nearest existing folder above it.
std::optional<dev_t> deviceOf(QString folder)
{
    // Two tries: the folder itself, then its parent after cleanPath. For example, a profile
    // "backup" folder not made yet is judged by the profile folder's device; a deeper missing path
    // gives nullopt.
    for (int up = 0; up < 2; ++up) {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0)
            return info.st_dev;
        folder = QFileInfo(QDir::cleanPath(folder)).path();
    }
    return std::nullopt;
}

} // namespace

std::optional<MergeTarget> ReadMergeTarget(DbConnection &db, const QString &patientId, const QString &shownName)
{
    // The ORDER BY puts first the row whose name, with carets read as blanks, equals the shown
    // name, then lower IDs; only the first row is read.
    DbResult r = db.Execute(QStringLiteral("SELECT ID, PatientID, WholeName, DateOfBirth, Gender FROM tblPatients "
                                           "WHERE PatientID = ? ORDER BY (REPLACE(WholeName, '^', ' ') = ?) DESC, ID"),
                            {patientId, shownName});
    if (r.EndOfData())
        return std::nullopt;
    return MergeTarget{r.Integer(QStringLiteral("ID")).value_or(0), identityOfPatientRow(r)};
}

MergePlan PlanMerge(DbConnection &db, const QString &clickedPatientId)
{
    MergePlan plan;
    plan.clickedPatientId = clickedPatientId;
    for (DbResult r = db.Execute(QStringLiteral("SELECT DISTINCT StudyUID FROM view_exams WHERE PatientID = ?"),
                                 {clickedPatientId});
         !r.EndOfData(); r.MoveNext())
        plan.studyUids << r.Text(QStringLiteral("StudyUID")).value_or(QString());
    for (DbResult r = db.Execute(QStringLiteral("SELECT ImageUID, StudyUID FROM view_images WHERE StudyUID IN "
                                                "(SELECT StudyUID FROM view_exams WHERE PatientID = ?) "
                                                "ORDER BY StudyUID, ImageUID"),
                                 {clickedPatientId});
         !r.EndOfData(); r.MoveNext()) {
        MergeFile file{r.Text(QStringLiteral("StudyUID")).value_or(QString()),
                       r.Text(QStringLiteral("ImageUID")).value_or(QString())};
        // An image with an invalid study or image UID is logged and left out of files, so it is
        // never rewritten; its study UID still stays in studyUids.
        if (!IsValidDicomUid(file.studyUid) || !IsValidDicomUid(file.imageUid)) {
            LogError(ErrorNumber::InvalidUid,
                     QStringLiteral("Image \"%1\" of study \"%2\" has no valid UID and is not rewritten")
                         .arg(file.imageUid, file.studyUid),
                     kSource);
            continue;
        }
        plan.files.push_back(std::move(file));
    }
    return plan;
}

QString MakeMergeBackupFolder(const QString &backupRoot, const QString &patientName)
{
    QString safe = patientName;
    safe.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_-]")), QStringLiteral("_"));
    if (safe.isEmpty())
        safe = QStringLiteral("patient");
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    if (!QDir().mkpath(backupRoot))
        throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Cannot make the backup folder \"%1\"").arg(backupRoot));
    QDir root(backupRoot);
    // A name is the first 64 characters of the cleaned name plus the stamp, which has one-second
    // resolution. A second folder within the same second gets "-2", then "-3", and so on; after
    // 999 tries FileExists is thrown.
    for (int n = 1; n < 1000; ++n) {
        const QString name = safe.left(64) + QLatin1Char('_') + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        if (!root.exists(name) && root.mkdir(name))
            return JoinPathComponent(backupRoot, name);
    }
    throw AppError(ErrorNumber::FileExists, QStringLiteral("Cannot make a new backup folder in \"%1\"").arg(backupRoot));
}

QString MergeBackupRoot(const QString &userDir)
{
    const QString store = ImageStoreFolder(userDir);
    const QString profileBackup = JoinPathComponent(userDir, QStringLiteral("backup"));
    const std::optional<dev_t> storeDevice = deviceOf(store);
    // If the store's device is unknown, or the profile backup (or its parent) is on the same
    // device, the profile folder is used. Only a known, different device sends originals to the
    // store's ".backup".
    if (!storeDevice || deviceOf(profileBackup) == storeDevice)
        return profileBackup;
    return JoinPathComponent(store, QStringLiteral(".backup"));
}

MergeJob BeginMerge(DbConnection &db, const QString &userDir, const MergePlan &plan, const MergeTarget &target,
                    const QString &clickedName)
{
    MergeJob job;
    job.imageStore = ImageStoreFolder(userDir);
    job.recordPath = MergeRecordPath(userDir);
    job.clickedName = clickedName;
    job.target = target;
    job.files = plan.files;
    for (const QString &study : plan.studyUids) {
        DbResult r = db.Execute(QStringLiteral("SELECT tblPatients.ID AS ID, PatientID, WholeName, DateOfBirth, Gender "
                                               "FROM tblStudies JOIN tblPatients ON tblPatients.ID = tblStudies.tblPatientsID "
                                               "WHERE StudyUID = ?"),
                                {study});
        // Studies without a patient row or with an invalid UID get no snapshot in job.studies.
        if (r.EndOfData() || !IsValidDicomUid(study))
            continue;
        job.studies.push_back(MergeStudy{study, r.Integer(QStringLiteral("ID")).value_or(0), identityOfPatientRow(r)});
    }
    // This check runs before any folder is made, so a pending record leaves nothing new behind.
    if (QFileInfo::exists(job.recordPath))
        throw AppError(ErrorNumber::FileExists,
                       QStringLiteral("An earlier patient merge is not settled yet (%1)").arg(job.recordPath));
    job.backupFolder = MakeMergeBackupFolder(MergeBackupRoot(userDir), clickedName);
    try {
        MergeRecord::Write(job);
    } catch (...) {
        // rmdir removes only an empty folder, which the new backup folder still is here.
        QDir().rmdir(job.backupFolder);
        throw;
    }
    return job;
}

QString MergeRecordPath(const QString &userDir)
{
    return JoinPathComponent(userDir, QStringLiteral(".merge-record"));
}
