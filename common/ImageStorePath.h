#pragma once

#include <QString>

// Where a user's images lie: "<UserDir>images/<StudyUID>/<SOPInstanceUID>.dcm",
// with the saved presentation state beside it as ".pr". Every such path is
// made here; the UIDs are checked first (AppError InvalidUid), so a UID from
// received data never reaches outside the image store.

// "<UserDir>images".
QString ImageStoreFolder(const QString &userDir);
// "<imageStore>/<StudyUID>".
QString StudyFolderInStore(const QString &imageStore, const QString &studyUid);
// "<imageStore>/<StudyUID>/<SOPInstanceUID><suffix>".
QString StoredFilePath(const QString &imageStore, const QString &studyUid, const QString &sopUid,
                       const QString &suffix = QStringLiteral(".dcm"));
// The image file and its presentation state below a user folder.
QString UserImagePath(const QString &userDir, const QString &studyUid, const QString &sopUid);
QString UserPresentationStatePath(const QString &userDir, const QString &studyUid, const QString &sopUid);
