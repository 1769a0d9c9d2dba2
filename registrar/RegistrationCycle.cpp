#include "RegistrationCycle.h"

#include "AppError.h"
#include "AttributeExtraction.h"
#include "DicomData.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "ImageStorePath.h"
#include "PreviewImage.h"
#include "RegistrationBags.h"
#include "StoreFiles.h"
#include "StudyRegistration.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace {

const QString kCycleSource = QStringLiteral("Timer1_Timer");

// The text after the last '.', in upper case; a name without '.' whole.
QString kindOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toUpper();
}

} // namespace

RegistrationCycle::RegistrationCycle(SondrixConfig config, CycleOptions options)
    : m_config(std::move(config)),
      m_options(std::move(options)),
      m_marker(m_config.inboundPath)
{
    m_db.SetDatabasePath(m_config.databasePath);
    m_pool.setMaxThreadCount(qMax(1, m_options.previewThreads));
}

RegistrationCycle::~RegistrationCycle()
{
    finishAllPreviews();
}

void RegistrationCycle::yield()
{
    if (m_options.yield)
        m_options.yield();
}

std::optional<RegistrationCycle::Sighting> RegistrationCycle::sightingOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Sighting s;
    s.size = static_cast<qint64>(st.st_size);
    s.modifiedMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

bool RegistrationCycle::isYoungOrChanged(const QString &path, const QString &name) const
{
    const auto now = sightingOf(path);
    if (!now || !(*now == m_seen.value(name)))
        return true;
    const qint64 ageMs = QDateTime::currentMSecsSinceEpoch() - now->modifiedMs / 1000000;
    return ageMs < m_options.youngFileMs;
}

void RegistrationCycle::noteRetry(const QString &name, int number, const QString &description)
{
    if (m_retryLogged.contains(name))
        return;
    m_retryLogged.insert(name);
    LogError(number, description + QStringLiteral(" (") + name + QStringLiteral(" stays in the inbound folder)"),
             kCycleSource);
}

void RegistrationCycle::Timer1_Timer()
{
    if (m_running || m_stopRequested)
        return;
    m_running = true;
    try {
        scanAndRegister();
    } catch (const AppError &error) {
        LogError(error.number(), error.description(), kCycleSource);
    } catch (const std::exception &error) {
        LogError(ErrorNumber::FileIo, QString::fromLocal8Bit(error.what()), kCycleSource);
    }
    finishAllPreviews();
    m_db.Close();
    m_running = false;
}

void RegistrationCycle::scanAndRegister()
{
    // Hidden (dot) files are not listed: temporary names of writers and our own.
    const QFileInfoList entries = QDir(m_config.inboundPath).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);

    QHash<QString, Sighting> seenNow;
    QStringList images;
    for (const QFileInfo &entry : entries) {
        yield();
        if (m_stopRequested)
            break;
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = entry.filePath();
        const auto sighting = sightingOf(path);
        if (!sighting)
            continue;
        seenNow.insert(name, *sighting);
        // Taken only when unchanged since the previous cycle.
        const auto previous = m_seen.constFind(name);
        if (previous == m_seen.cend() || !(previous.value() == *sighting))
            continue;

        const QString kind = kindOf(name);
        if (kind == QLatin1String("DCM"))
            images << name;
        else if (kind == QLatin1String("PR"))
            filePresentationState(path, name);
    }
    m_seen = seenNow;
    // Forget the retry notes of files that have gone.
    for (auto it = m_retryLogged.begin(); it != m_retryLogged.end();) {
        if (seenNow.contains(*it))
            ++it;
        else
            it = m_retryLogged.erase(it);
    }

    for (const QString &name : images) {
        yield();
        if (m_stopRequested)
            break;
        const QString path = m_config.inboundPath + name;
        if (QFileInfo::exists(path))
            registerImage(path, name);
    }
}

std::optional<dicom::DicomImage> RegistrationCycle::readInbound(const QString &path, const QString &name)
{
    m_marker.SetReading(name);
    try {
        dicom::DicomImages images;
        images.ReadFile(path);
        return images.Item(1);
    } catch (const std::exception &failure) {
        // Whatever the reader threw, the file is judged here, once, so a bad
        // file never ends the cycle for the files after it.
        const auto *appError = dynamic_cast<const AppError *>(&failure);
        const AppError error = appError ? *appError : AppError(ErrorNumber::Dicom, QString::fromLocal8Bit(failure.what()));
        m_marker.Remove(name);
        if (error.isTransient()) {
            noteRetry(name, error.number(), error.description());
        } else if (isYoungOrChanged(path, name)) {
            // Perhaps still being written: look again in a later cycle.
        } else {
            LogError(error.number(), error.description() + QStringLiteral(" (") + name + QStringLiteral(")"), kCycleSource);
            sendToFailed(path, name, QString());
        }
    }
    return std::nullopt;
}

void RegistrationCycle::filePresentationState(const QString &path, const QString &name)
{
    const auto image = readInbound(path, name);
    if (!image)
        return;
    try {
        const QString studyUid = image->StudyUID().value_or(QString());
        if (!IsValidDicomUid(studyUid)) {
            LogError(ErrorNumber::InvalidUid,
                     QStringLiteral("Invalid Study Instance UID \"%1\" in %2").arg(studyUid.left(80), name), kCycleSource);
            m_marker.Remove(name);
            sendToFailed(path, name, QString());
            return;
        }
        if (!QFileInfo(m_config.imageStorePath).isDir())
            throw AppError(ErrorNumber::PathNotFound,
                           QStringLiteral("The image store %1 is not there").arg(m_config.imageStorePath), true);
        // The study's images may not have arrived yet: make its folder.
        const QString studyFolder = JoinPathComponent(m_config.imageStorePath, studyUid);
        EnsureFolder(studyFolder);
        MoveFileInto(path, JoinPathComponent(studyFolder, name));
        m_retryLogged.remove(name);
    } catch (const AppError &error) {
        // A store or folder that cannot take the file now; the file stays.
        noteRetry(name, error.number(), error.description());
    }
    m_marker.Remove(name);
    yield();
}

void RegistrationCycle::registerImage(const QString &path, const QString &name)
{
    const auto read = readInbound(path, name);
    if (!read)
        return;
    const dicom::DicomImage &image = *read;

    // The UIDs become folder and file names and keys: check them before
    // anything is written.
    const QString studyUid = image.StudyUID().value_or(QString());
    const QString seriesUid = image.SeriesUID().value_or(QString());
    const QString sopUid = image.InstanceUID().value_or(QString());
    for (const auto &[uid, what] : {std::pair{studyUid, QStringLiteral("Study Instance UID")},
                                    std::pair{seriesUid, QStringLiteral("Series Instance UID")},
                                    std::pair{sopUid, QStringLiteral("SOP Instance UID")}}) {
        if (!IsValidDicomUid(uid)) {
            LogError(ErrorNumber::InvalidUid, QStringLiteral("Invalid %1 \"%2\" in %3").arg(what, uid.left(80), name),
                     kCycleSource);
            m_marker.Remove(name);
            sendToFailed(path, name, IsValidDicomUid(sopUid) ? sopUid : QString());
            return;
        }
    }

    if (!QFileInfo(m_config.imageStorePath).isDir()) {
        m_marker.Remove(name);
        noteRetry(name, ErrorNumber::PathNotFound,
                  QStringLiteral("The image store %1 is not there").arg(m_config.imageStorePath));
        return;
    }

    RegistrationBags bags;
    try {
        FillPatientBag(image, bags.patient);
        FillStudyBag(image, bags.study);
        FillSeriesBag(image, bags.series);
        FillImageBag(image, bags.image);
    } catch (const std::exception &failure) {
        const auto *error = dynamic_cast<const AppError *>(&failure);
        LogError(error ? error->number() : ErrorNumber::Dicom,
                 (error ? error->description() : QString::fromLocal8Bit(failure.what())) + QStringLiteral(" (") + name
                     + QStringLiteral(")"),
                 kCycleSource);
        m_marker.Remove(name);
        sendToFailed(path, name, sopUid);
        return;
    }

    m_marker.SetFiling(name, studyUid, sopUid);
    StudyRegistration registration(m_db);
    const RowsOutcome outcome = registration.RegisterRows(bags);
    if (outcome.result == RowsResult::Transient) {
        m_marker.Remove(name);
        noteRetry(name, outcome.number, outcome.description);
        return;
    }
    if (outcome.result == RowsResult::Refused) {
        m_marker.Remove(name);
        yield();
        sendToFailed(path, name, sopUid);
        return;
    }

    try {
        const QString studyFolder = JoinPathComponent(m_config.imageStorePath, studyUid);
        EnsureFolder(studyFolder);
        const QString target = StoredFilePath(m_config.imageStorePath, studyUid, sopUid);
        if (QFileInfo::exists(target)) {
            // Already stored (the store only ever holds whole files): the
            // inbound copy is a duplicate.
            ForceRemoveFile(path);
            m_marker.Remove(name);
            m_retryLogged.remove(name);
            return;
        }
        startPreviewAndMove(image, path, name, studyFolder, target);
    } catch (const AppError &error) {
        // The rows are in; the file stays and a later cycle finds them and
        // files it.
        m_marker.Remove(name);
        noteRetry(name, error.number(), error.description());
    }
}

void RegistrationCycle::startPreviewAndMove(const dicom::DicomImage &image, const QString &path, const QString &name,
                                            const QString &studyFolder, const QString &target)
{
    PendingPreview pending{QFuture<void>(), path, name, target};
    if (m_options.previewThreads <= 0) {
        CreatePreviewImage(image, studyFolder);
        yield();
        finishPreview(pending);
        return;
    }
    pending.done = QtConcurrent::run(&m_pool, [image, studyFolder] { CreatePreviewImage(image, studyFolder); });
    m_pending.push_back(std::move(pending));
    // Bound the images held in memory, whatever the number of files.
    const size_t limit = static_cast<size_t>(m_options.previewThreads) * 2;
    while (m_pending.size() > limit) {
        finishPreview(m_pending.front());
        m_pending.pop_front();
    }
    // Files whose previews are done go into the store at once.
    while (!m_pending.empty() && m_pending.front().done.isFinished()) {
        finishPreview(m_pending.front());
        m_pending.pop_front();
    }
}

void RegistrationCycle::finishPreview(PendingPreview &pending)
{
    pending.done.waitForFinished();
    moveIntoStore(pending.path, pending.name, pending.target);
}

void RegistrationCycle::finishAllPreviews()
{
    while (!m_pending.empty()) {
        finishPreview(m_pending.front());
        m_pending.pop_front();
    }
}

void RegistrationCycle::moveIntoStore(const QString &path, const QString &name, const QString &target)
{
    try {
        MoveFileInto(path, target);
        m_retryLogged.remove(name);
    } catch (const AppError &error) {
        noteRetry(name, error.number(), error.description());
    }
    m_marker.Remove(name);
}

void RegistrationCycle::sendToFailed(const QString &path, const QString &name, const QString &sopUid)
{
    try {
        if (!sopUid.isEmpty())
            ForceRemoveFile(JoinPathComponent(m_config.failedPath, sopUid + QStringLiteral(".dcm")));
        EnsureFolder(m_config.failedPath);
        MoveFileInto(path, JoinPathComponent(m_config.failedPath, name));
        m_retryLogged.remove(name);
    } catch (const AppError &error) {
        noteRetry(name, error.number(), error.description());
    }
}

void RegistrationCycle::RecoverInterruptedFiles()
{
    const auto leftover = m_marker.Leftover();
    for (auto it = leftover.cbegin(); it != leftover.cend(); ++it) {
        const QString name = it.key();
        if (!IsPlainPathComponent(name))
            continue;
        const QString path = m_config.inboundPath + name;
        if (!QFileInfo::exists(path))
            continue;
        const ParseMarker::Entry &entry = it.value();
        if (entry.phase == ParseMarker::Phase::Reading) {
            LogError(ErrorNumber::FileIo,
                     QStringLiteral("The registrar stopped while reading %1; the file is set aside").arg(name),
                     kCycleSource);
            sendToFailed(path, name, QString());
            continue;
        }
        // Stopped while filing: when the rows were committed, the file goes
        // into the store without a preview (rendering it may be what stopped
        // the registrar); otherwise it is registered again as usual.
        try {
            if (!IsValidDicomUid(entry.studyUid) || !IsValidDicomUid(entry.sopUid))
                continue;
            const bool hasRow = m_db.Scalar(QStringLiteral("SELECT ID FROM tblImages WHERE ImageUID = ?"),
                                            {entry.sopUid}).has_value();
            if (!hasRow)
                continue;
            const QString studyFolder = JoinPathComponent(m_config.imageStorePath, entry.studyUid);
            EnsureFolder(studyFolder);
            const QString target = StoredFilePath(m_config.imageStorePath, entry.studyUid, entry.sopUid);
            if (QFileInfo::exists(target)) {
                ForceRemoveFile(path);
            } else {
                MoveFileInto(path, target);
                LogError(ErrorNumber::FileIo,
                         QStringLiteral("The registrar stopped while filing %1; stored without a preview").arg(name),
                         kCycleSource);
            }
        } catch (const AppError &error) {
            LogError(error.number(), error.description(), kCycleSource);
        }
    }
    m_marker.Clear();
    m_db.Close();
}
