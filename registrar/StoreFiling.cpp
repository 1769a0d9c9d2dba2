/*
 * Files one inbound image into the image store, and undoes that filing. StorePlace derives the
 * study folder, stored file and preview paths from the store path and both UIDs. FileIntoStore
 * creates the folder, writes a missing preview, then moves or discards the inbound file and gives
 * out the waiting received states. TakeBackInbound reverses this. Every folder touched goes to
 * FolderFlushes, whose flush also carries out the deferred removals.
 */
#include "StoreFiling.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "DicomData.h"
#include "DicomStructureScan.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "ImageStorePath.h"
#include "PreviewImage.h"
#include "ReceivedStates.h"
#include "StoreFiles.h"

#include <QFileInfo>

QString StorePlace::StudyFolder() const
{
    return JoinPathComponent(storePath, studyUid);
}

QString StorePlace::StoredFile() const
{
    return StoredFilePath(storePath, studyUid, sopUid);
}

QString StorePlace::PreviewFile() const
{
    return JoinPathComponent(StudyFolder(), sopUid + QStringLiteral(".jpg"));
}

StoreResult FileIntoStore(const QString &inboundFile, const StorePlace &place, const QImage &preview,
                          bool renderMissingPreview, ReceivedStates &states, FolderFlushes &flushes,
                          const std::function<void()> &previewed, const MoveGuard &guard)
{
    const QString folder = place.StudyFolder();
    // The store folder's entries change only when the study folder is new, so only then is the
    // store folder added.
    if (EnsureFolder(folder))
        flushes.Add(place.storePath);
    const QString target = place.StoredFile();
    // Checked before anything moves: a file already stored means a rerun or a duplicate, so the
    // inbound file need not exist.
    const bool stored = QFileInfo::exists(target);
    if (!stored && !QFileInfo::exists(inboundFile))
        return StoreResult::Missing;

    // The preview first: a series preview never names a picture that is not
    // there.
    if (!QFileInfo::exists(place.PreviewFile())) {
        QImage picture = preview;
        if (picture.isNull() && renderMissingPreview)
            RunLogged(PreviewLogSource(), [&] {
                // The stored file is preferred because the inbound one may already be gone.
                const QString source = stored ? target : inboundFile;
                RequireSaneDicomStructure(source);
                picture = RenderPreview(dicom::ReadDicomImage(source));
            });
        if (!picture.isNull())
            WritePreview(picture, folder, place.sopUid);
    }
    if (previewed)
        previewed();
    StoreResult result = StoreResult::Moved;
    if (stored) {
        // The store only ever holds whole files: the inbound copy is a
        // duplicate, removed with the sources of the copies.
        flushes.RemoveAfterFlush(inboundFile, target);
        result = StoreResult::Duplicate;
    } else {
        MoveFileInto(inboundFile, target, flushes, guard);
    }
    states.GiveWaitingStates(folder, place.sopUid);
    flushes.Add(folder);
    return result;
}

void TakeBackInbound(const QString &inboundFile, const StorePlace &place, FolderFlushes &flushes)
{
    const QString target = place.StoredFile();
    if (QFileInfo::exists(target)) {
        // When both exist, the stored copy is the extra one and goes. Otherwise the stored file
        // becomes the inbound file again.
        if (QFileInfo::exists(inboundFile))
            ForceRemoveFile(target);
        else
            MoveFileInto(target, inboundFile, flushes);
    }
    ForceRemoveFile(place.PreviewFile());
    flushes.Add(place.StudyFolder());
    flushes.Add(QFileInfo(inboundFile).absolutePath());
}
