#include "PatientMerge.h"

#include <AppError.h>
#include <DbConnection.h>
#include <DicomUid.h>
#include <ErrorLog.h>
#include <ImageStorePath.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

std::function<void(int)> &fileHook()
{
    static std::function<void(int)> hook;
    return hook;
}

QString backupCopy(const QString &backupFolder, const MergeFile &file)
{
    return JoinPathComponent(backupFolder, file.imageUid + QStringLiteral(".dcm"));
}

const QString kSource = QStringLiteral("PatientManagerForm lvStudies_DblClick");

} // namespace

void SetMergeFileHook(std::function<void(int)> hook)
{
    fileHook() = std::move(hook);
}

std::optional<MergeTarget> ReadMergeTarget(DbConnection &db, const QString &patientId, const QString &shownName)
{
    DbResult r = db.Execute(QStringLiteral("SELECT ID, PatientID, WholeName, DateOfBirth, Gender FROM tblPatients "
                                           "WHERE PatientID = ? ORDER BY (REPLACE(WholeName, '^', ' ') = ?) DESC, ID"),
                            {patientId, shownName});
    if (r.EndOfData())
        return std::nullopt;
    MergeTarget target;
    target.rowId = r.Integer(QStringLiteral("ID")).value_or(0);
    target.identity.patientId = r.Text(QStringLiteral("PatientID")).value_or(QString());
    target.identity.name = r.Text(QStringLiteral("WholeName")).value_or(QString());
    // The zero date is no birth date.
    const QDateTime birth = r.DateTime(QStringLiteral("DateOfBirth")).value_or(QDateTime());
    if (birth.isValid() && birth.date() != QDate(1899, 12, 30))
        target.identity.birthDate = birth.date();
    target.identity.sex = r.Text(QStringLiteral("Gender")).value_or(QString());
    return target;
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
    for (int n = 1; n < 1000; ++n) {
        const QString name = safe.left(64) + QLatin1Char('_') + stamp + (n > 1 ? QStringLiteral("-%1").arg(n) : QString());
        if (!root.exists(name) && root.mkdir(name))
            return JoinPathComponent(backupRoot, name);
    }
    throw AppError(ErrorNumber::FileExists, QStringLiteral("Cannot make a new backup folder in \"%1\"").arg(backupRoot));
}

void RewriteMergeFiles(const QString &imageStore, const QString &backupFolder, const MergePlan &plan,
                       const PatientIdentity &identity, const std::function<void(int)> &progress)
{
    int done = 0;
    const auto step = [&] {
        if (progress)
            progress(++done);
    };
    std::vector<const MergeFile *> present;
    // The copies first: until every original is safe, nothing is changed.
    for (const MergeFile &file : plan.files) {
        const QString original = StoredFilePath(imageStore, file.studyUid, file.imageUid);
        if (QFile::exists(original)) {
            CopyFileReplacing(original, backupCopy(backupFolder, file));
            present.push_back(&file);
        }
        step();
    }
    size_t rewritten = 0;
    try {
        for (; rewritten < present.size(); ++rewritten) {
            if (fileHook())
                fileHook()(int(rewritten));
            const MergeFile &file = *present[rewritten];
            WritePatientIdentity(StoredFilePath(imageStore, file.studyUid, file.imageUid), identity);
            step();
        }
    } catch (...) {
        // Every file written so far gets its original back.
        QStringList notRestored;
        for (size_t k = 0; k < rewritten; ++k) {
            const MergeFile &file = *present[k];
            const QString original = StoredFilePath(imageStore, file.studyUid, file.imageUid);
            if (!RunLogged(kSource, [&] { CopyFileReplacing(backupCopy(backupFolder, file), original); }))
                notRestored << original;
        }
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
}

void RelinkMergedStudies(DbConnection &db, const MergePlan &plan, qint64 targetRowId)
{
    DbTransaction transaction(db);
    for (const QString &study : plan.studyUids)
        db.ExecuteNonQuery(QStringLiteral("UPDATE tblStudies SET tblPatientsID = ? WHERE StudyUID = ?"),
                           {targetRowId, study});
    transaction.Commit();
}

QStringList RestoreMergeFiles(const QString &imageStore, const QString &backupFolder, const MergePlan &plan)
{
    QStringList failed;
    for (const MergeFile &file : plan.files) {
        const QString copy = backupCopy(backupFolder, file);
        const QString original = StoredFilePath(imageStore, file.studyUid, file.imageUid);
        if (!QFile::exists(copy))
            continue;
        if (!RunLogged(kSource, [&] { CopyFileReplacing(copy, original); }))
            failed << original;
    }
    return failed;
}
