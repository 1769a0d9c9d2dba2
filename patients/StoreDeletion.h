#pragma once

#include <QString>
#include <QStringList>

class DbConnection;

// Removing studies, series and images from a user's store: first their rows,
// in one write transaction that also checks the series locks (a locked
// series is never deleted, at any level); only after the commit their files.
// A failing transaction throws and leaves every row and every file in place.

struct DeletedRows
{
    QStringList imageUids;       // SOP instance UIDs whose rows went
    bool locked = false;         // nothing was deleted: the series is locked
    bool studyRowGone = false;   // study level: no series was left, the study row went
    // Image level: the series' preview pointed at the deleted image and now
    // names this remaining image ("" when none is left).
    bool previewMoved = false;
    QString newPreviewUid;
};

// The unlocked series of the study with their images; the study row too when
// no series is left.
DeletedRows DeleteStudyRows(DbConnection &db, qint64 studyId);
// The series and its images, unless the series is locked.
DeletedRows DeleteSeriesRows(DbConnection &db, qint64 seriesId);
// The image, unless its series is locked; a series preview that named it is
// moved to a remaining image of the series.
DeletedRows DeleteImageRows(DbConnection &db, qint64 imageId);

// Deletes exactly "<UID>.dcm", "<UID>.jpg" and "<UID>.pr" of each image in
// the study's folder (an image whose UID merely starts with another's is not
// touched). Returns the files that exist and could not be deleted. UIDs that
// are not valid name no file and are passed over.
//
// Freeing the blocks of large files takes the file system long, so the
// files are first renamed into a bin folder of their own in the store's
// hidden ".trash" (they leave the study folder at once), and the bin is
// emptied on a worker thread. A file that cannot be moved is deleted where
// it is. Bins left by an earlier run are emptied with the next deletion.
QStringList DeleteImageFiles(const QString &imageStore, const QString &studyUid, const QStringList &imageUids);

// A study whose rows are all gone: the presentation states still in its
// folder ("<UID>.pr" not named after one of its images, such as a received
// state kept under its own UID for images that may come later) go the way
// of DeleteImageFiles. Nothing else in the folder is touched. Returns the
// files that could not be deleted.
QStringList DeleteLeftoverStates(const QString &imageStore, const QString &studyUid);

// Waits until every bin being emptied is gone (for shutdown and tests).
void WaitForDeletedFiles();

// Removes the study's folder when it is empty: only a direct child of the
// image store named by a valid UID, never recursively. True when removed.
bool RemoveStudyFolderIfEmpty(const QString &imageStore, const QString &studyUid);
