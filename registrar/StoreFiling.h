#pragma once

#include "FolderFlushes.h"
#include "StoreFiles.h"

#include <QImage>
#include <QString>

#include <functional>

class ReceivedStates;

// Where an image is filed: <store>/<Study Instance UID>/<SOP Instance UID>.dcm,
// its preview .jpg beside it.
struct StorePlace
{
    QString storePath;
    QString studyUid;
    QString sopUid;

    QString StudyFolder() const;
    QString StoredFile() const;
    QString PreviewFile() const;
};

enum class StoreResult {
    Moved,       // the inbound file is now the stored one
    Duplicate,   // the store held it already; the inbound copy goes at the
                 // folders' flush
    Missing      // neither the inbound file nor a stored one is there
};

// Puts one image into the store completely, as a new file and as a file a
// stop interrupted alike: the study folder, the preview (the one given, else
// rendered from the file when `renderMissingPreview` and none is there), the
// file under its SOP Instance UID (an inbound copy of a stored file is
// removed at the flush), and the received states waiting for it. Each file's
// data is flushed; its folders are added to `flushes`, and a source that goes
// only once they are flushed (a copy's, a duplicate's) too. Runs again without
// harm.
// `previewed` is called between the preview and the move (the kill tests
// stop there). The move respects `guard`. Throws AppError (a store that
// cannot take the file), FileInUse (the guard stopped the move).
StoreResult FileIntoStore(const QString &inboundFile, const StorePlace &place, const QImage &preview,
                          bool renderMissingPreview, ReceivedStates &states, FolderFlushes &flushes,
                          const std::function<void()> &previewed = {}, const MoveGuard &guard = {});

// Undoes FileIntoStore for a file whose rows did not come in: the stored file
// goes back to its inbound name (or is removed when the inbound copy is
// there) and its preview goes. Throws AppError.
void TakeBackInbound(const QString &inboundFile, const StorePlace &place, FolderFlushes &flushes);
