/*
 * Deletes a study's, series' or image's database rows, each in one transaction that returns what
 * went, then disposes of the matching files by renaming them into a fresh bin under the store's
 * ".trash" and emptying the trash on a worker thread. Callers pass the UIDs from the committed
 * DeletedRows to DeleteImageFiles. purgeLock serialises making and filling bins, scheduling purges
 * and waiting for them. purges() gathers every scheduled emptying, so WaitForDeletedFiles can join
 * them all.
 */
#include "StoreDeletion.h"

#include <DbConnection.h>
#include <DicomUid.h>
#include <ImageStorePath.h>

#include <QAtomicInteger>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QFutureSynchronizer>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A NULL ImageUID comes back as an empty string rather than being skipped. Such an entry names no
// file, since the file deleters pass over invalid UIDs.
QStringList imageUidsOf(DbConnection &db, const QString &sql, const QVariantList &params)
{
    QStringList uids;
    for (DbResult r = db.Execute(sql, params); !r.EndOfData(); r.MoveNext())
        uids << r.Text(QStringLiteral("ImageUID")).value_or(QString());
    return uids;
}

const QString kTrash = QStringLiteral(".trash");

QMutex &purgeLock()
{
    static QMutex mutex;
    return mutex;
}

QFutureSynchronizer<void> &purges()
{
    static QFutureSynchronizer<void> synchronizer;
    return synchronizer;
}

// A new, empty bin below the store's trash; "" when none can be made.
QString makeBin(const QString &imageStore)
{
    // The pid separates processes sharing a store, and the counter separates two bins made in the
    // same millisecond. Together they keep every bin name new, so mkdir never reuses a bin that a
    // worker may be emptying.
    static QAtomicInteger<quint64> counter;
    QDir store(imageStore);
    // Returns "" when the store is missing or ".trash" cannot be created. binFiles then deletes
    // each file where it is.
    if (!store.exists() || (!store.exists(kTrash) && !store.mkdir(kTrash)))
        return QString();
    const QString trash = JoinPathComponent(imageStore, kTrash);
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(++counter);
    return QDir(trash).mkdir(name) ? JoinPathComponent(trash, name) : QString();
}

// Empties every bin of the trash on a worker. A bin being filled meanwhile
// may go with them: its files are deleted either way (a move that fails
// deletes the file where it is).
void emptyTrashLater(const QString &imageStore)
{
    const QString trash = JoinPathComponent(imageStore, kTrash);
    // Adding the future under the lock keeps it from slipping in between WaitForDeletedFiles' wait
    // and its clearFutures, where it would be dropped unwaited.
    QMutexLocker locker(&purgeLock());
    purges().addFuture(QtConcurrent::run([trash] {
        // Lists every subfolder at the moment the worker runs. This includes bins left by earlier
        // runs and bins made after this call was scheduled.
        const QStringList bins = QDir(trash).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
        for (const QString &bin : bins)
            QDir(JoinPathComponent(trash, bin)).removeRecursively();
    }));
}

} // namespace

void WaitForDeletedFiles()
{
    // Clearing after the wait keeps finished futures from piling up in the synchronizer. The lock
    // stops a new purge from being added in between.
    QMutexLocker locker(&purgeLock());
    purges().waitForFinished();
    purges().clearFutures();
}

DeletedRows DeleteStudyRows(DbConnection &db, qint64 studyId)
{
    DeletedRows deleted;
    DbTransaction transaction(db);
    // The same subquery feeds both the UID read and the delete, so the images reported are exactly
    // the images removed.
    const QString unlocked = QStringLiteral("SELECT ID FROM tblSeries WHERE tblStudiesID = ? AND Protected = 0");
    deleted.imageUids = imageUidsOf(
        db, QStringLiteral("SELECT ImageUID FROM tblImages WHERE tblSeriesID IN (%1)").arg(unlocked), {studyId});
    db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblImages WHERE tblSeriesID IN (%1)").arg(unlocked), {studyId});
    db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblSeries WHERE tblStudiesID = ? AND Protected = 0"), {studyId});
    // Only locked series can remain here. For example, a study with three series, one of them
    // protected, leaves 1, so the study row stays and studyRowGone stays false.
    const qint64 left =
        db.Scalar(QStringLiteral("SELECT COUNT(ID) AS item_count FROM tblSeries WHERE tblStudiesID = ?"), {studyId})
            .value_or(0)
            .toLongLong();
    if (left == 0) {
        db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblStudies WHERE ID = ?"), {studyId});
        deleted.studyRowGone = true;
    }
    transaction.Commit();
    return deleted;
}

DeletedRows DeleteSeriesRows(DbConnection &db, qint64 seriesId)
{
    DeletedRows deleted;
    DbTransaction transaction(db);
    // A series that does not exist reads as unlocked; the deletes that follow then match no rows.
    const auto locked = db.Scalar(QStringLiteral("SELECT Protected FROM tblSeries WHERE ID = ?"), {seriesId});
    if (locked && locked->toLongLong() != 0) {
        deleted.locked = true;
        return deleted;
    }
    deleted.imageUids =
        imageUidsOf(db, QStringLiteral("SELECT ImageUID FROM tblImages WHERE tblSeriesID = ?"), {seriesId});
    db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblImages WHERE tblSeriesID = ?"), {seriesId});
    db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblSeries WHERE ID = ? AND Protected = 0"), {seriesId});
    transaction.Commit();
    return deleted;
}

DeletedRows DeleteImageRows(DbConnection &db, qint64 imageId)
{
    DeletedRows deleted;
    DbTransaction transaction(db);
    // The join fetches the image's UID together with its series' lock and preview in a single
    // read.
    DbResult image = db.Execute(QStringLiteral("SELECT tblImages.ImageUID AS ImageUID, tblSeries.ID AS SeriesID, "
                                               "tblSeries.Protected AS Protected, "
                                               "tblSeries.PreviewInstanceUID AS PreviewInstanceUID "
                                               "FROM tblImages JOIN tblSeries ON tblSeries.ID = tblImages.tblSeriesID "
                                               "WHERE tblImages.ID = ?"),
                                {imageId});
    // An unknown image returns an empty result with locked false.
    if (image.EndOfData())
        return deleted;
    if (image.Integer(QStringLiteral("Protected")).value_or(0) != 0) {
        deleted.locked = true;
        return deleted;
    }
    const QString uid = image.Text(QStringLiteral("ImageUID")).value_or(QString());
    const qint64 seriesId = image.Integer(QStringLiteral("SeriesID")).value_or(0);
    const QString preview = image.Text(QStringLiteral("PreviewInstanceUID")).value_or(QString());
    db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblImages WHERE ID = ?"), {imageId});
    deleted.imageUids << uid;
    // The new preview is the remaining image with the lowest ImageNumber, ties broken by ID. When
    // no image is left, "" is written as the preview.
    if (preview == uid) {
        deleted.previewMoved = true;
        deleted.newPreviewUid = db.Scalar(QStringLiteral("SELECT ImageUID FROM tblImages WHERE tblSeriesID = ? "
                                                         "ORDER BY ImageNumber, ID LIMIT 1"),
                                          {seriesId})
                                    .value_or(QString())
                                    .toString();
        db.ExecuteNonQuery(QStringLiteral("UPDATE tblSeries SET PreviewInstanceUID = ? WHERE ID = ?"),
                           {deleted.newPreviewUid, seriesId});
    }
    transaction.Commit();
    return deleted;
}

namespace {

// Moves each existing file into one bin of the store's trash, deleting it in
// place when it cannot be moved. Returns the files left.
QStringList binFiles(const QString &imageStore, const QStringList &paths)
{
    QStringList failed;
    // Holding the lock while the bin is made and filled serialises concurrent deletions and keeps
    // WaitForDeletedFiles out meanwhile.
    QMutexLocker locker(&purgeLock());
    const QString bin = makeBin(imageStore);
    for (const QString &path : paths) {
        if (!QFile::exists(path))
            continue;
        // The file keeps its own name inside the bin. If there is no bin or the rename fails, the
        // file is removed in place instead.
        if (!bin.isEmpty() && QFile::rename(path, JoinPathComponent(bin, QFileInfo(path).fileName())))
            continue;
        if (!QFile::remove(path))
            failed << path;
    }
    // The lock must be released first, because emptyTrashLater takes the same non-recursive mutex.
    locker.unlock();
    if (!bin.isEmpty())
        emptyTrashLater(imageStore);
    return failed;
}

} // namespace

QStringList DeleteImageFiles(const QString &imageStore, const QString &studyUid, const QStringList &imageUids)
{
    // An invalid study UID or an empty list touches nothing and reports no failures.
    if (!IsValidDicomUid(studyUid) || imageUids.isEmpty())
        return {};
    QStringList paths;
    for (const QString &uid : imageUids) {
        if (!IsValidDicomUid(uid))
            continue;
        // Each UID yields three candidate paths, so two UIDs give six. Paths that do not exist are
        // skipped in binFiles.
        for (const char *suffix : {".dcm", ".jpg", ".pr"})
            paths << StoredFilePath(imageStore, studyUid, uid, QString::fromLatin1(suffix));
    }
    return binFiles(imageStore, paths);
}

QStringList DeleteLeftoverStates(const QString &imageStore, const QString &studyUid)
{
    if (!IsValidDicomUid(studyUid))
        return {};
    const QDir folder(StudyFolderInStore(imageStore, studyUid));
    QStringList paths;
    for (const QString &name : folder.entryList({QStringLiteral("*.pr")}, QDir::Files)) {
        // chopped(3) strips ".pr", so "1.2.3.pr" becomes "1.2.3". The path is then rebuilt from
        // the UID rather than taken from the listing.
        const QString uid = name.chopped(3);
        if (IsValidDicomUid(uid))
            paths << StoredFilePath(imageStore, studyUid, uid, QStringLiteral(".pr"));
    }
    return binFiles(imageStore, paths);
}

bool RemoveStudyFolderIfEmpty(const QString &imageStore, const QString &studyUid)
{
    if (!IsValidDicomUid(studyUid))
        return false;
    const QString folder = StudyFolderInStore(imageStore, studyUid);
    QDir dir(folder);
    // Hidden and system entries count as contents, so a folder holding only a hidden file is kept.
    if (!dir.exists() || !dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        return false;
    // rmdir removes only an empty folder.
    return QDir(imageStore).rmdir(studyUid);
}
