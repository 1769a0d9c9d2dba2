#pragma once

#include "FolderFlushes.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>

#include <optional>

// Received presentation states. One is kept in its study folder under its own
// SOP Instance UID ("<UID>.pr"), and becomes the state of every image it
// refers to ("<image UID>.pr"): of those already stored when it is filed, and
// of those filed later. An image's own state (the reader's) always wins: a
// received state never replaces it. A state that refers to no stored image is
// filed at once all the same.
class ReceivedStates
{
public:
    // Files the received state at `path` (named `name` in the inbound folder)
    // into `studyFolder`, gives it to the stored images it refers to, flushes
    // the folders, then removes it from the inbound folder; when it cannot be
    // removed there, it is kept all the same and stays, and why is given
    // back. Runs again without harm after a stop. Throws AppError (the state
    // then stays where it was).
    std::optional<UnremovedSource> File(const QString &path, const QString &name, const QString &studyFolder,
                                        FolderFlushes &flushes);

    // Gives the received states kept in `studyFolder` that refer to the image
    // `sopUid`, just stored, to that image unless it has a state already.
    // Several images may be given their states at once. Throws AppError.
    void GiveWaitingStates(const QString &studyFolder, const QString &sopUid);

    // The bytes the received states kept in `studyFolder` would take as the
    // states of the image `sopUid` (what GiveWaitingStates writes).
    qint64 WaitingBytes(const QString &studyFolder, const QString &sopUid);

    // The SOP Instance UIDs a state file refers to (those that can be file
    // names). Throws AppError.
    static QStringList ReferencedImages(const QString &statePath);

private:
    // Gives the state to one image; false when the image has a state of its
    // own that is not this one.
    static bool giveTo(const QString &statePath, const QString &studyFolder, const QString &sopUid);
    QStringList referencesOf(const QString &statePath);
    // The kept states in `studyFolder` that refer to the image `sopUid` and
    // are not an image's own.
    QStringList waitingFor(const QString &studyFolder, const QString &sopUid);

    QMutex m_referencesLock;
    QHash<QString, QStringList> m_references;   // kept state path -> images it refers to
};
