#include "RegistrationCycle.h"

#include "AppError.h"
#include "DicomData.h"
#include "DicomStructureScan.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "StoreFiles.h"
#include "StudyDatabase.h"

#include <QDir>
#include <QFileInfo>

namespace {
const QString kCycleSource = QStringLiteral("Timer1_Timer");
} // namespace

RegistrationCycle::RegistrationCycle(SondrixConfig config, CycleOptions options)
    : m_config(std::move(config)),
      m_options(std::move(options)),
      m_registration(m_db),
      m_marker(m_config.inboundPath),
      m_scan(m_options.steadyMs),
      m_pipeline(m_config.inboundPath, m_marker, m_options.workerThreads,
                 [this](const QString &name) { checkpoint(QStringLiteral("reading"), name); })
{
    m_db.SetDatabasePath(m_config.databasePath);
    m_filingPool.setMaxThreadCount(qMax(1, m_options.workerThreads));
    if (m_options.watchInbound)
        m_watch = std::make_unique<InboundWatch>(m_config.inboundPath);
}

RegistrationCycle::~RegistrationCycle() = default;

void RegistrationCycle::yield()
{
    if (m_options.yield)
        m_options.yield();
}

void RegistrationCycle::checkpoint(const QString &point, const QString &name)
{
    if (m_options.checkpoint)
        m_options.checkpoint(point, name);
}

void RegistrationCycle::noteRetry(const QString &name, int number, const QString &description)
{
    if (m_retryLogged.contains(name))
        return;
    m_retryLogged.insert(name);
    LogError(number, description + QStringLiteral(" (") + name + QStringLiteral(" stays in the inbound folder)"),
             kCycleSource);
}

void RegistrationCycle::noteFault(int number, const QString &description)
{
    m_schemaReady = false;
    if (m_faultLogged)
        return;
    m_faultLogged = true;
    LogError(number,
             description + QStringLiteral(" (the files stay in the inbound folder until the study database and "
                                          "the image store can take them)"),
             kCycleSource);
}

void RegistrationCycle::Timer1_Timer()
{
    if (m_running || m_stopRequested)
        return;
    m_running = true;
    RunLogged(kCycleSource, [this] { runCycle(); });
    m_db.Close();
    m_running = false;
}

void RegistrationCycle::runCycle()
{
    settleOpenFilings();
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
    setLinksAside(found.links);
    // Images first, so that a state arriving with its images finds them.
    if (registerImages(found.images))
        fileStates(found.states);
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
            noteRetry(name, error.number(), error.description());
        }
    }
}

bool RegistrationCycle::storeIsThere()
{
    if (QFileInfo(m_config.imageStorePath).isDir())
        return true;
    noteFault(ErrorNumber::PathNotFound, QStringLiteral("The image store %1 is not there").arg(m_config.imageStorePath));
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
        noteFault(error.number(), error.description());
    }
    return m_schemaReady;
}

void RegistrationCycle::judgeReadFailure(const QString &path, const QString &name, const std::optional<AppError> &error)
{
    if (error->isTransient()) {
        noteRetry(name, error->number(), error->description());
    } else if (m_scan.IsYoungOrChanged(path, name, m_options.youngFileMs)) {
        // Perhaps still being written: look again in a later cycle.
    } else {
        LogError(error->number(), error->description() + QStringLiteral(" (") + name + QStringLiteral(")"), kCycleSource);
        sendToFailed(path, name, QString());
    }
}

void RegistrationCycle::sendToFailed(const QString &path, const QString &name, const QString &sopUid)
{
    try {
        if (!sopUid.isEmpty())
            ForceRemoveFile(JoinPathComponent(m_config.failedPath, sopUid + QStringLiteral(".dcm")));
        EnsureFolder(m_config.failedPath);
        MoveFileInto(path, JoinPathComponent(m_config.failedPath, name));
        m_retryLogged.remove(name);
    } catch (...) {
        const AppError error = CurrentAppError();
        noteRetry(name, error.number(), error.description());
    }
}

void RegistrationCycle::fileStates(const QStringList &names)
{
    for (const QString &name : names) {
        yield();
        if (m_stopRequested)
            break;
        if (QFileInfo::exists(m_config.inboundPath + name))
            filePresentationState(name);
    }
}

void RegistrationCycle::filePresentationState(const QString &name)
{
    ParseMarker::Guard marked(m_marker, name);
    m_marker.SetReading(name);
    const QString path = m_config.inboundPath + name;
    QString studyUid;
    try {
        RequireSaneDicomStructure(path);
        studyUid = dicom::ReadDicomImage(path).StudyUID().value_or(QString());
    } catch (...) {
        judgeReadFailure(path, name, CurrentAppError());
        return;
    }
    if (!IsValidDicomUid(studyUid)) {
        LogError(ErrorNumber::InvalidUid,
                 QStringLiteral("Invalid Study Instance UID \"%1\" in %2").arg(studyUid.left(80), name), kCycleSource);
        sendToFailed(path, name, QString());
        return;
    }
    if (!storeIsThere())
        return;
    try {
        checkpoint(QStringLiteral("state"), name);
        m_states.File(path, name, JoinPathComponent(m_config.imageStorePath, studyUid), m_flushes);
        m_flushes.FlushAll();
        m_retryLogged.remove(name);
    } catch (const AppError &error) {
        if (error.number() == ErrorNumber::InvalidUid) {
            LogError(error.number(), error.description(), kCycleSource);
            sendToFailed(path, name, QString());
            return;
        }
        // A store or folder that cannot take the file now; the file stays.
        noteRetry(name, error.number(), error.description());
    }
}
