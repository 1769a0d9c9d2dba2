/*
 * Builds every path under a user's image store, checking each UID before it becomes a path
 * component. The user-level helpers all go through StoredFilePath, which checks the study UID
 * inside StudyFolderInStore and then the SOP Instance UID, so every path returned here has passed
 * both checks.
 */
#include "ImageStorePath.h"

#include "DicomUid.h"

QString ImageStoreFolder(const QString &userDir)
{
    return JoinPathComponent(userDir, QStringLiteral("images"));
}

QString StudyFolderInStore(const QString &imageStore, const QString &studyUid)
{
    RequireValidDicomUid(studyUid, QStringLiteral("Study Instance UID"));
    return JoinPathComponent(imageStore, studyUid);
}

QString StoredFilePath(const QString &imageStore, const QString &studyUid, const QString &sopUid,
                       const QString &suffix)
{
    const QString folder = StudyFolderInStore(imageStore, studyUid);
    // The study UID has already been checked inside StudyFolderInStore, so this checks only the
    // SOP Instance UID before it becomes the file name.
    RequireValidDicomUid(sopUid, QStringLiteral("SOP Instance UID"));
    return JoinPathComponent(folder, sopUid + suffix);
}

QString UserImagePath(const QString &userDir, const QString &studyUid, const QString &sopUid)
{
    return StoredFilePath(ImageStoreFolder(userDir), studyUid, sopUid);
}

QString UserPresentationStatePath(const QString &userDir, const QString &studyUid, const QString &sopUid)
{
    return StoredFilePath(ImageStoreFolder(userDir), studyUid, sopUid, QStringLiteral(".pr"));
}
