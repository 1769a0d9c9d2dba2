#include "RegistrationCycle.h"

#include "AppError.h"
#include "DicomData.h"
#include "DicomStructureScan.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "ImageStorePath.h"
#include "PlainInboundNames.h"
#include "SopClassKind.h"
#include "StoreFiles.h"
#include "StudyDatabase.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kCycleSource = QStringLiteral("Timer1_Timer");
// What a file takes on the disk beyond its bytes, at most.
constexpr qint64 kBlockBytes = 4096;
} // namespace

RegistrationCycle::RegistrationCycle(SondrixConfig config, CycleOptions options)
    : m_config(std::move(config)),
      m_options(std::move(options)),
      m_registration(m_db),
      m_marker(m_config.inboundPath),
      m_scan(m_options.steadyMs, m_options.steadyClockMs),
      m_taking(m_config.inboundPath, m_scan, m_options.heldOpenNoticeMs, m_options.steadyClockMs),
      m_pipeline(m_config.inboundPath, m_marker, m_options.workerThreads,
                 [this](const QString &name) { Checkpoint(QStringLiteral("reading"), name); },
                 [this](const QString &name, std::shared_ptr<InboundLease> &lease) {
                     return m_taking.MayTake(name, lease);
                 }),
      m_episode(m_options.steadyClockMs),
      m_unleasedSetAsides(m_config.inboundPath, m_config.failedPath, m_options.unleasedSetAsideMs,
                          m_options.unleasedTakeBackMs, m_options.steadyClockMs),
      m_filing(m_config, m_options.workerThreads, m_db, m_registration, m_marker, m_states, m_flushes, m_episode,
               *this),
      m_recovery(m_config, m_db, m_marker, m_states, m_flushes, *this)
{
    m_db.SetDatabasePath(m_config.databasePath);
    if (m_options.watchInbound)
        m_watch = std::make_unique<InboundWatch>(m_config.inboundPath);
}

RegistrationCycle::~RegistrationCycle() = default;

void RegistrationCycle::RecoverInterruptedFiles()
{
    m_recovery.RecoverAtStart();
    m_db.Close();
    ensureSchema();
    m_db.Close();
}

void RegistrationCycle::yield()
{
    if (m_options.yield)
        m_options.yield();
}

void RegistrationCycle::Checkpoint(const QString &point, const QString &name)
{
    if (m_options.checkpoint)
        m_options.checkpoint(point, name);
}

void RegistrationCycle::NoteRetry(const QString &name, int number, const QString &description)
{
    if (m_retryLogged.contains(name))
        return;
    m_retryLogged.insert(name);
    LogError(number, description + QStringLiteral(" (") + name + QStringLiteral(" stays in the inbound folder)"),
             kCycleSource);
}

void RegistrationCycle::NoteLeftInbound(const QString &name, const QString &folder, const UnremovedSource &why)
{
    m_taking.LeaveUnread(name);
    if (m_retryLogged.contains(name))
        return;
    m_retryLogged.insert(name);
    LogError(why.number,
             QStringLiteral("%1 is filed in %2; %3 (the file stays in the inbound folder and is not read again "
                            "until it changes)")
                 .arg(name, folder, why.description),
             kCycleSource);
}

void RegistrationCycle::NoteSettled(const QString &name)
{
    m_retryLogged.remove(name);
}

void RegistrationCycle::NoteFault(int number, const QString &description, FaultOf where)
{
    m_schemaReady = false;
    if (!m_episode.Failed(where == FaultOf::Database))
        return;
    LogError(number,
             description + QStringLiteral(" (the files stay in the inbound folder until the study database and "
                                          "the image store can take them)"),
             kCycleSource);
}

void RegistrationCycle::NoteFaultGone()
{
    if (const auto ended = m_episode.End())
        LogError(0, FaultEpisode::EndText(*ended), kCycleSource);
}

void RegistrationCycle::Timer1_Timer()
{
    if (m_running || m_stopRequested)
        return;
    m_running = true;
    RunLogged(kCycleSource, [this] { runCycle(); });
    // A cycle an error ended leaves no rows waiting for a later commit: the
    // files of its batch stay on record and are settled by the next cycle.
    m_filing.Drop();
    m_db.Close();
    m_running = false;
}

void RegistrationCycle::runCycle()
{
    // While the database or the store is at fault, nothing is read or
    // written again before the next retry is due (or the store has room).
    const bool tryNow =
        m_episode.RetryDue([this](const QString &name) { return m_scan.WasSeen(name); }, m_config.imageStorePath);
    if (tryNow)
        m_recovery.SettleOpenFilings();
    takeBackFinishedSetAsides();
    givePlainNames();
    NoteInboundChanges();
    const InboundScan::Found found = m_scan.Look(
        m_config.inboundPath,
        [this] {
            yield();
            return !m_stopRequested;
        },
        [this](const QString &name) { return m_watch && m_watch->ArrivedWhole(name); });
    // Forget the retry notes of files that have gone.
    for (auto it = m_retryLogged.begin(); it != m_retryLogged.end();)
        it = m_scan.WasSeen(*it) ? std::next(it) : m_retryLogged.erase(it);
    m_taking.ForgetGone();
    setLinksAside(found.links);
    noteHiddenNames(found.hidden);
    const QStringList waiting = found.images + found.states;
    if (waiting.isEmpty())
        return;
    if (!tryNow || (!found.images.isEmpty() && (!storeIsThere() || !ensureSchema()))) {
        m_episode.HoldBack(waiting);
        return;
    }
    // Images first, so that a state arriving with its images finds them.
    // What a file holds decides how it is filed, not its name.
    m_statesFound.clear();
    if (registerImages(found.images)) {
        const QStringList images = fileStates(found.states + std::exchange(m_statesFound, {}));
        if (!images.isEmpty())
            registerImages(images);
    }
    if (m_episode.IsOn()) {
        QStringList stillInbound;
        for (const QString &name : waiting)
            if (QFileInfo::exists(m_config.inboundPath + name))
                stillInbound << name;
        m_episode.HoldBack(stillInbound);
    }
}

void RegistrationCycle::takeBackFinishedSetAsides()
{
    if (m_unleasedSetAsides.Empty())
        return;
    for (const QString &name : m_unleasedSetAsides.TakeBackFinished()) {
        // Its writer may be at work on it still: renamed in by the registrar,
        // it has not arrived whole.
        if (m_watch)
            m_watch->RenamedHere(name);
    }
}

void RegistrationCycle::givePlainNames()
{
    QSet<QString> unnamed;
    for (const PlainInboundName &renamed : GivePlainNames(m_config.inboundPath)) {
        if (!renamed.plain.isEmpty()) {
            if (m_watch)
                m_watch->RenamedHere(renamed.plain);
            LogError(ErrorNumber::BadValue,
                     QStringLiteral("The inbound file \"%1\" has no plain file name; it is renamed to %2 before it "
                                    "is read")
                         .arg(renamed.shown, renamed.plain),
                     kCycleSource);
            continue;
        }
        // Never read under such a name; logged once while it is there.
        unnamed.insert(renamed.shown);
        if (!m_unnamedLogged.contains(renamed.shown))
            LogError(ErrorNumber::FileIo,
                     QStringLiteral("The inbound file \"%1\" has no plain file name and cannot be renamed (%2); it "
                                    "is not read")
                         .arg(renamed.shown, renamed.why),
                     kCycleSource);
    }
    m_unnamedLogged = unnamed;
}

void RegistrationCycle::noteHiddenNames(const QStringList &hidden)
{
    // Left alone, as every hidden name is, but told once while it is there.
    QSet<QString> now;
    for (const QString &name : hidden) {
        now.insert(name);
        if (!m_hiddenLogged.contains(name))
            LogError(ErrorNumber::FileIo, QStringLiteral("%1 left inbound: hidden name").arg(name), kCycleSource);
    }
    m_hiddenLogged = now;
}

void RegistrationCycle::setLinksAside(const QStringList &links)
{
    for (const QString &name : links) {
        // Never followed: what a link points to can change or vanish, and
        // the registrar would read any file it names.
        try {
            EnsureFolder(m_config.failedPath);
            MoveLinkInto(m_config.inboundPath + name, JoinPathComponent(m_config.failedPath, name));
            LogError(ErrorNumber::FileIo,
                     QStringLiteral("%1 is a symbolic link, not a file; it is set aside in the failed folder and "
                                    "what it points to is left alone")
                         .arg(name),
                     kCycleSource);
        } catch (const AppError &error) {
            NoteRetry(name, error.number(), error.description());
        }
    }
}

bool RegistrationCycle::storeIsThere()
{
    if (QFileInfo(m_config.imageStorePath).isDir())
        return true;
    NoteFault(ErrorNumber::PathNotFound, QStringLiteral("The image store %1 is not there").arg(m_config.imageStorePath),
              FaultOf::Store);
    return false;
}

bool RegistrationCycle::ensureSchema()
{
    if (m_schemaReady)
        return true;
    try {
        StudyDatabase::Upgrade(m_db);
        m_schemaReady = true;
    } catch (...) {
        const AppError error = CurrentAppError();
        NoteFault(error.number(), error.description(), FaultOf::Database);
    }
    return m_schemaReady;
}

void RegistrationCycle::judgeReadFailure(const QString &path, const QString &name, const std::optional<AppError> &error,
                                         bool leased)
{
    if (error->isTransient()) {
        NoteRetry(name, error->number(), error->description());
    } else if (m_scan.IsYoungOrChanged(path, name, m_options.youngFileMs)) {
        // Perhaps still being written: look again in a later cycle.
    } else if (!leased && m_scan.SteadyForMs(name) < m_options.unleasedSetAsideMs) {
        // A writer may hold it and pause: read again once it changes, or
        // once it has stayed as it is long enough to be set aside.
        m_taking.LeaveUnread(name, m_options.unleasedSetAsideMs);
    } else {
        LogError(error->number(), error->description() + QStringLiteral(" (") + name + QStringLiteral(")"), kCycleSource);
        const QString setAside = SendToFailed(path, name, QString());
        // Set aside for its quiet alone: a writer that paused longer may
        // still finish it there, even as it is moved. It was judged as the
        // last look saw it (unchanged since, above).
        const auto judged = m_scan.SeenVersion(name);
        if (!leased && !setAside.isEmpty() && judged)
            m_unleasedSetAsides.Watch(setAside, name, judged->first, judged->second);
    }
}

QString RegistrationCycle::SendToFailed(const QString &path, const QString &name, const QString &sopUid)
{
    try {
        EnsureFolder(m_config.failedPath);
        // An earlier copy of the same object is replaced, and only once this
        // one is in place; any other file of this name keeps it, and this one
        // gets a name of its own.
        const QString sameObject = sopUid.isEmpty() ? QString() : sopUid + QStringLiteral(".dcm");
        const QString asideName = name == sameObject ? name : FreeNameIn(m_config.failedPath, name);
        // By rename: a writer that still holds the file keeps writing into
        // the file set aside.
        switch (SetFileAside(path, JoinPathComponent(m_config.failedPath, asideName))) {
        case SetAside::Renamed:
        case SetAside::Copied:
            m_retryLogged.remove(name);
            if (!sameObject.isEmpty() && asideName != sameObject)
                RunLogged(kCycleSource,
                          [&] { ForceRemoveFile(JoinPathComponent(m_config.failedPath, sameObject)); });
            return asideName;
        case SetAside::Changed:
            NoteRetry(name, ErrorNumber::FileIo,
                      QStringLiteral("%1 changed while it was copied into the failed folder").arg(name));
            break;
        case SetAside::MayBeWritten:
            // Its writer's last bytes would go into a file no one can find:
            // it stays, and is read again once it changes.
            NoteRetry(name, ErrorNumber::FileIo,
                      QStringLiteral("%1 cannot be renamed into the failed folder, which is on another file system, "
                                     "and is not copied there while a writer may still hold it; it is read again "
                                     "when it changes")
                          .arg(name));
            m_taking.LeaveUnread(name);
            break;
        case SetAside::Refused:
            // Only its owner can move it: not read again, nor set aside,
            // while it stays as it is.
            NoteRetry(name, ErrorNumber::PermissionDenied,
                      QStringLiteral("%1 can neither be moved nor removed from the inbound folder (another owner's "
                                     "file in a sticky folder, an immutable file); it is not set aside and is read "
                                     "again when it changes")
                          .arg(name));
            m_taking.LeaveUnread(name);
            break;
        }
    } catch (...) {
        const AppError error = CurrentAppError();
        NoteRetry(name, error.number(), error.description());
    }
    return {};
}

QStringList RegistrationCycle::fileStates(const QStringList &names)
{
    QStringList images;
    for (const QString &name : names) {
        yield();
        if (m_stopRequested)
            break;
        if (QFileInfo::exists(m_config.inboundPath + name) && !filePresentationState(name))
            images << name;
    }
    return images;
}

void RegistrationCycle::setAsideOtherObject(const QString &path, const QString &name, const QString &sopClassUid,
                                            const QString &sopUid)
{
    if (sopClassUid.isEmpty())
        LogError(ErrorNumber::BadValue,
                 QStringLiteral("%1 has no SOP Class UID; it is set aside in the failed folder").arg(name),
                 kCycleSource);
    else
        LogError(ErrorNumber::BadValue,
                 QStringLiteral("%1 holds neither an image nor a presentation state (SOP Class UID %2); it is set "
                                "aside in the failed folder")
                     .arg(name, sopClassUid.left(80)),
                 kCycleSource);
    SendToFailed(path, name, IsValidDicomUid(sopUid) ? sopUid : QString());
}

bool RegistrationCycle::filePresentationState(const QString &name)
{
    // Like an image, a state is taken only once no one writes it, and kept
    // as a copy.
    std::shared_ptr<InboundLease> lease;
    if (!m_taking.MayTake(name, lease))
        return true;
    ParseMarker::Guard marked(m_marker, name);
    m_marker.SetReading(name);
    const QString path = m_config.inboundPath + name;
    QString studyUid, sopClassUid, sopUid;
    try {
        RequireSaneDicomStructure(path);
        const dicom::DicomImage state = dicom::ReadDicomImage(path);
        studyUid = state.StudyUID().value_or(QString());
        sopClassUid = state.Attribute(0x0008, 0x0016).Value().value_or(QString());
        sopUid = state.InstanceUID().value_or(QString());
    } catch (...) {
        judgeReadFailure(path, name, CurrentAppError(), lease != nullptr);
        return true;
    }
    switch (KindOfSopClass(sopClassUid)) {
    case SopClassKind::PresentationState:
        break;
    case SopClassKind::Image:
        return false;
    case SopClassKind::Other:
        setAsideOtherObject(path, name, sopClassUid, sopUid);
        return true;
    }
    if (!IsValidDicomUid(studyUid)) {
        LogError(ErrorNumber::InvalidUid,
                 QStringLiteral("Invalid Study Instance UID \"%1\" in %2").arg(studyUid.left(80), name), kCycleSource);
        SendToFailed(path, name, QString());
        return true;
    }
    if (!storeIsThere())
        return true;
    if (lease && !lease->Intact())
        return true;   // a writer came: later
    try {
        Checkpoint(QStringLiteral("state"), name);
        const QString studyFolder = JoinPathComponent(m_config.imageStorePath, studyUid);
        if (const auto unremoved = m_states.File(path, name, studyFolder, m_flushes))
            NoteLeftInbound(name, studyFolder, *unremoved);
        else
            m_retryLogged.remove(name);
        // The store takes files again; a fault of the database ends with the
        // next image filed.
        if (!m_episode.DatabaseAtFault())
            NoteFaultGone();
    } catch (const AppError &error) {
        if (error.number() == ErrorNumber::InvalidUid) {
            LogError(error.number(), error.description(), kCycleSource);
            SendToFailed(path, name, QString());
            return true;
        }
        if (!error.isTransient() && error.number() != ErrorNumber::PermissionDenied) {
            // A folder that cannot take the file now; the file stays.
            NoteRetry(name, error.number(), error.description());
            return true;
        }
        // A store that cannot take files now (full, read-only): an episode
        // of its own, tried again as the images are.
        NoteFault(error.number(), error.description(), FaultOf::Store);
        if (error.number() == ErrorNumber::DiskFull)
            m_episode.WantsRoom(m_config.imageStorePath, name, roomNeededForState(path, studyUid));
    }
    return true;
}

qint64 RegistrationCycle::roomNeededForState(const QString &path, const QString &studyUid)
{
    // Kept once, and once more for each stored image it becomes the state of;
    // each file takes at least a block.
    const qint64 size = QFileInfo(path).size() + kBlockBytes;
    qint64 copies = 1;
    RunLogged(kCycleSource, [&] {
        for (const QString &uid : ReceivedStates::ReferencedImages(path))
            if (QFileInfo::exists(StoredFilePath(m_config.imageStorePath, studyUid, uid)))
                ++copies;
    });
    return size * copies;
}
