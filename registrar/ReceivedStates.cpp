/*
 * Files received presentation states into study folders and gives copies of them to the images
 * they refer to. File reads the references, keeps the state under its own UID, caches its
 * references, copies it to images already stored, then flushes and removes the inbound file.
 * GiveWaitingStates and WaitingBytes use waitingFor to find kept states that refer to a newly
 * stored image, reading references through the mutex-guarded cache in referencesOf. giveTo never
 * writes over an existing "<uid>.pr" and counts it as given only when its bytes match.
 */
#include "ReceivedStates.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "DicomData.h"
#include "DicomStructureScan.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "InboundRead.h"
#include "StoreFiles.h"
#include "StoreFiling.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kSource = QStringLiteral("Timer1_Timer");

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

QStringList ReceivedStates::ReferencedImages(const QString &statePath)
{
    QStringList uids;
    try {
        RequireSaneDicomStructure(statePath);
        const dicom::DicomImage state = dicom::ReadDicomImage(statePath);
        // Walks each referenced series item (0008,1115), then its referenced images (0008,1140).
        // Duplicates and UIDs that are not valid are dropped, and any failure becomes an AppError.
        for (const auto &series : state.Attribute(0x0008, 0x1115).Items())
            for (const auto &image : series.Attribute(0x0008, 0x1140).Items()) {
                const QString uid = image.Attribute(0x0008, 0x1155).Value().value_or(QString());
                if (IsValidDicomUid(uid) && !uids.contains(uid))
                    uids << uid;
            }
    } catch (...) {
        throw CurrentAppError();
    }
    return uids;
}

QStringList ReceivedStates::referencesOf(const QString &statePath)
{
    // The lock covers both the lookup and the read, so a state missing from the cache is read by
    // one caller at a time.
    const QMutexLocker locked(&m_referencesLock);
    const auto known = m_references.constFind(statePath);
    if (known != m_references.cend())
        return known.value();
    // A kept state that cannot be read is logged once and refers to nothing.
    QStringList uids;
    RunLogged(kSource, [&] { uids = ReferencedImages(statePath); });
    m_references.insert(statePath, uids);
    return uids;
}

bool ReceivedStates::giveTo(const QString &statePath, const QString &studyFolder, const QString &sopUid)
{
    const QString target = JoinPathComponent(studyFolder, sopUid + QStringLiteral(".pr"));
    // An existing state counts as given only when it holds the same bytes, so running again after
    // a stop returns true.
    if (QFileInfo::exists(target))
        return contentOf(target) == contentOf(statePath);
    // The reader may save the image's state meanwhile: never over it.
    return CopyFileIfAbsent(statePath, target) || contentOf(target) == contentOf(statePath);
}

std::optional<UnremovedSource> ReceivedStates::File(const QString &path, const QString &name, const QString &studyFolder,
                                                    FolderFlushes &flushes)
{
    // Throws before anything is written, so the state stays inbound.
    const QStringList images = ReferencedImages(path);
    QString ownUid;
    try {
        ownUid = dicom::ReadDicomImage(path).InstanceUID().value_or(QString());
    } catch (...) {
        throw CurrentAppError();
    }
    const QString keptName = IsValidDicomUid(ownUid) ? ownUid + QStringLiteral(".pr") : name;
    // chopped(3) strips ".pr": with UID 1.2.3 the kept name 1.2.3.pr gives 1.2.3. A state sharing
    // an image's UID would take that image's own state name, so it is refused.
    if (images.contains(keptName.chopped(3)))
        throw AppError(ErrorNumber::InvalidUid,
                       QStringLiteral("The presentation state %1 has the UID of an image it refers to").arg(name));
    // When EnsureFolder reports true, the parent is flushed as well, so the folder's entry also
    // reaches the disk.
    if (EnsureFolder(studyFolder))
        flushes.Add(QFileInfo(studyFolder).absolutePath());

    // Kept under its own UID first, so that images filed later find it.
    const QString kept = JoinPathComponent(studyFolder, keptName);
    CopyFileAtomically(path, kept, AtomicFile::Durability::DataFlushed);
    flushes.Add(studyFolder);
    {
        const QMutexLocker locked(&m_referencesLock);
        // Cached under the lock that referencesOf reads it with, so waitingFor does not parse the
        // file again.
        m_references.insert(kept, images);
    }

    QStringList haveOwn;
    // Only images already stored as "<uid>.dcm" get a copy now; later images get theirs through
    // GiveWaitingStates.
    for (const QString &uid : images)
        if (QFileInfo::exists(JoinPathComponent(studyFolder, uid + QStringLiteral(".dcm")))
            && !giveTo(kept, studyFolder, uid))
            haveOwn << uid;
    if (!haveOwn.isEmpty())
        LogError(ErrorNumber::FileExists,
                 QStringLiteral("An image of the presentation state %1 already has a state of its own (%2); the "
                                "received state is kept as %3 in the study folder")
                     .arg(name, haveOwn.join(QStringLiteral(", ")), keptName),
                 kSource);
    // Kept for good before the inbound copy goes.
    flushes.RemoveAfterFlush(path, kept);
    const QList<UnremovedSource> unremoved = flushes.FlushAll();
    // Only the first unremoved source is given back.
    return unremoved.isEmpty() ? std::nullopt : std::optional<UnremovedSource>(unremoved.first());
}

QStringList ReceivedStates::waitingFor(const QString &studyFolder, const QString &sopUid)
{
    QStringList waiting;
    const QStringList states = QDir(studyFolder).entryList({QStringLiteral("*.pr")}, QDir::Files);
    for (const QString &stateName : states) {
        const QString base = stateName.chopped(3);
        // An image's own state is named after its image.
        if (base == sopUid || QFileInfo::exists(JoinPathComponent(studyFolder, base + QStringLiteral(".dcm"))))
            continue;
        const QString statePath = JoinPathComponent(studyFolder, stateName);
        if (referencesOf(statePath).contains(sopUid))
            waiting << statePath;
    }
    return waiting;
}

void ReceivedStates::GiveWaitingStates(const QString &studyFolder, const QString &sopUid)
{
    for (const QString &statePath : waitingFor(studyFolder, sopUid)) {
        // When giveTo fails, the image's existing state is left as it is and the refusal is
        // logged.
        if (!giveTo(statePath, studyFolder, sopUid))
            LogError(ErrorNumber::FileExists,
                     QStringLiteral("The image %1 already has a state of its own; the received state %2 stays "
                                    "beside it")
                         .arg(sopUid, QFileInfo(statePath).fileName()),
                     kSource);
    }
}

qint64 ReceivedStates::WaitingBytes(const QString &studyFolder, const QString &sopUid)
{
    qint64 bytes = 0;
    for (const QString &statePath : waitingFor(studyFolder, sopUid))
        bytes += QFileInfo(statePath).size();
    return bytes;
}
