#include "RegistrationCycle.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "AttributeExtraction.h"
#include "DicomData.h"
#include "DicomStructureScan.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "ImageStorePath.h"
#include "PreviewImage.h"
#include "RegistrationBags.h"
#include "StoreFiles.h"
#include "StudyDatabase.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <sys/stat.h>

namespace {

const QString kCycleSource = QStringLiteral("Timer1_Timer");
// How long the rows of a batch wait for more files before they are committed.
constexpr qint64 kBatchWaitMs = 100;

// The text after the last '.', in upper case; a name without '.' whole.
QString kindOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toUpper();
}

AppError currentError()
{
    try {
        throw;
    } catch (const AppError &error) {
        return error;
    } catch (const std::exception &error) {
        return AppError(ErrorNumber::Dicom, QString::fromLocal8Bit(error.what()));
    }
}

// The SOP Instance UIDs a presentation state refers to (those that can be
// file names).
QStringList referencedImages(const dicom::DicomImage &state)
{
    QStringList uids;
    for (const auto &series : state.Attribute(0x0008, 0x1115).Items())
        for (const auto &image : series.Attribute(0x0008, 0x1140).Items()) {
            const QString uid = image.Attribute(0x0008, 0x1155).Value().value_or(QString());
            if (IsValidDicomUid(uid) && !uids.contains(uid))
                uids << uid;
        }
    return uids;
}

} // namespace

// What a worker learnt from one inbound file: its UIDs and rows, its preview,
// or why it could not be read.
struct InboundRead
{
    std::optional<AppError> readError;
    std::optional<AppError> fillError;
    QString studyUid, seriesUid, sopUid;
    RegistrationBags bags;
    QImage preview;   // null when it could not be made (logged)
};

namespace {

// Runs on a worker: the whole file is read, its rows filled and its preview
// rendered; the pixel data is dropped again before the result goes back.
InboundRead readAndRender(const QString &path)
{
    InboundRead read;
    dicom::DicomImage image;
    try {
        RequireSaneDicomStructure(path);   // before the parser, which a hostile nesting crashes
        image = dicom::ReadDicomImage(path);
    } catch (...) {
        read.readError = currentError();
        return read;
    }
    read.studyUid = image.StudyUID().value_or(QString());
    read.seriesUid = image.SeriesUID().value_or(QString());
    read.sopUid = image.InstanceUID().value_or(QString());
    if (!IsValidDicomUid(read.studyUid) || !IsValidDicomUid(read.seriesUid) || !IsValidDicomUid(read.sopUid))
        return read;
    try {
        FillPatientBag(image, read.bags.patient);
        FillStudyBag(image, read.bags.study);
        FillSeriesBag(image, read.bags.series);
        FillImageBag(image, read.bags.image);
    } catch (...) {
        read.fillError = currentError();
        return read;
    }
    RunLogged(PreviewLogSource(), [&] { read.preview = RenderPreview(image); });
    return read;
}

} // namespace

struct RegistrationCycle::InFlight
{
    QString name;
    QFuture<InboundRead> read;
};

// A file whose rows are in the open batch; it is stored once they commit.
struct RegistrationCycle::Filed
{
    QString name;
    QString studyUid;
    QString sopUid;
    QImage preview;
};

RegistrationCycle::RegistrationCycle(SondrixConfig config, CycleOptions options)
    : m_config(std::move(config)),
      m_options(std::move(options)),
      m_registration(m_db),
      m_marker(m_config.inboundPath)
{
    m_db.SetDatabasePath(m_config.databasePath);
    m_pool.setMaxThreadCount(qMax(1, m_options.workerThreads));
}

RegistrationCycle::~RegistrationCycle()
{
    m_pool.waitForDone();
}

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
    RunLogged(kCycleSource, [this] { scanAndRegister(); });
    m_db.Close();
    m_running = false;
}

void RegistrationCycle::scanAndRegister()
{
    // Hidden (dot) files are not listed: temporary names of writers and our own.
    const QFileInfoList entries = QDir(m_config.inboundPath).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);

    QHash<QString, Sighting> seenNow;
    QStringList images, states;
    for (const QFileInfo &entry : entries) {
        yield();
        if (m_stopRequested)
            return;
        const QString name = entry.fileName();
        if (name.startsWith(QLatin1Char('.')))
            continue;
        const auto sighting = sightingOf(entry.filePath());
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
            states << name;
    }
    m_seen = seenNow;
    // Forget the retry notes of files that have gone.
    for (auto it = m_retryLogged.begin(); it != m_retryLogged.end();) {
        if (seenNow.contains(*it))
            ++it;
        else
            it = m_retryLogged.erase(it);
    }

    // Images first, so that a state arriving with its images finds them.
    if (!registerImages(images))
        return;
    for (const QString &name : states) {
        yield();
        if (m_stopRequested)
            break;
        if (QFileInfo::exists(m_config.inboundPath + name))
            filePresentationState(name);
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
        const AppError error = currentError();
        noteFault(error.number(), error.description());
    }
    return m_schemaReady;
}

bool RegistrationCycle::registerImages(const QStringList &names)
{
    const bool inline_ = m_options.workerThreads <= 0;
    const size_t depth = inline_ ? 1 : static_cast<size_t>(m_options.workerThreads) * 2;
    const size_t batchFiles = static_cast<size_t>(qMax(1, m_options.batchFiles));
    std::deque<InFlight> inFlight;
    std::vector<Filed> batch;
    qsizetype next = 0;
    bool ok = true;

    const auto dropInFlight = [&] {
        QStringList dropped;
        for (InFlight &file : inFlight) {
            file.read.waitForFinished();
            dropped << file.name;
        }
        m_marker.Remove(dropped);
        inFlight.clear();
    };

    QElapsedTimer batchAge;
    while (ok) {
        // Keep the workers busy, with a bounded number of files in memory.
        // They are handed out in groups, so that the record of the files
        // being read is written once per group.
        // A file that was being read when the registrar stopped is read on
        // its own, so that a second stop names it alone.
        const bool suspectInFlight = !inFlight.empty() && m_marker.IsSuspect(inFlight.back().name);
        if (inFlight.size() <= depth / 2 && !suspectInFlight) {
            QStringList group;
            while (!m_stopRequested && next < names.size() && inFlight.size() + group.size() < depth) {
                const QString name = names[next];
                if (m_marker.IsSuspect(name)) {
                    if (inFlight.empty() && group.isEmpty()) {
                        group << name;
                        ++next;
                    }
                    break;
                }
                ++next;
                if (QFileInfo::exists(m_config.inboundPath + name))
                    group << name;
            }
            m_marker.SetReading(group);
            for (const QString &name : group) {
                checkpoint(QStringLiteral("reading"), name);
                const QString path = m_config.inboundPath + name;
                inFlight.push_back(InFlight{name, inline_ ? QtFuture::makeReadyFuture(readAndRender(path))
                                                          : QtConcurrent::run(&m_pool, readAndRender, path)});
            }
        }
        if (inFlight.empty())
            break;
        // Rows of several files share a commit, but are not held back long
        // while waiting for a worker.
        if (!batch.empty()
            && (batch.size() >= batchFiles || (!inFlight.front().read.isFinished() && batchAge.elapsed() > kBatchWaitMs)))
            ok = commitBatch(batch);
        if (!ok)
            break;
        InFlight file = std::move(inFlight.front());
        inFlight.pop_front();
        InboundRead read = file.read.result();
        if (batch.empty())
            batchAge.start();
        ok = handleRead(file.name, read, batch);
        yield();
        if (m_stopRequested)
            dropInFlight();
    }
    if (ok && !batch.empty())
        ok = commitBatch(batch);
    dropInFlight();
    return ok;
}

void RegistrationCycle::judgeReadFailure(const QString &path, const QString &name, const InboundRead &read)
{
    const AppError &error = *read.readError;
    if (error.isTransient()) {
        noteRetry(name, error.number(), error.description());
    } else if (isYoungOrChanged(path, name)) {
        // Perhaps still being written: look again in a later cycle.
    } else {
        LogError(error.number(), error.description() + QStringLiteral(" (") + name + QStringLiteral(")"), kCycleSource);
        sendToFailed(path, name, QString());
    }
}

bool RegistrationCycle::handleRead(const QString &name, InboundRead &read, std::vector<Filed> &batch)
{
    ParseMarker::Guard marked(m_marker, name);
    const QString path = m_config.inboundPath + name;
    if (read.readError) {
        judgeReadFailure(path, name, read);
        return true;
    }

    // The UIDs become folder and file names and keys: they were checked
    // before anything is written.
    for (const auto &[uid, what] : {std::pair{read.studyUid, QStringLiteral("Study Instance UID")},
                                    std::pair{read.seriesUid, QStringLiteral("Series Instance UID")},
                                    std::pair{read.sopUid, QStringLiteral("SOP Instance UID")}}) {
        if (!IsValidDicomUid(uid)) {
            LogError(ErrorNumber::InvalidUid, QStringLiteral("Invalid %1 \"%2\" in %3").arg(what, uid.left(80), name),
                     kCycleSource);
            sendToFailed(path, name, IsValidDicomUid(read.sopUid) ? read.sopUid : QString());
            return true;
        }
    }
    if (read.fillError) {
        LogError(read.fillError->number(),
                 read.fillError->description() + QStringLiteral(" (") + name + QStringLiteral(")"), kCycleSource);
        sendToFailed(path, name, read.sopUid);
        return true;
    }
    if (!storeIsThere() || !ensureSchema()) {
        abandonBatch(batch);
        return false;
    }
    if (batch.empty()) {
        try {
            m_registration.BeginBatch();
        } catch (...) {
            const AppError error = currentError();
            noteFault(error.number(), error.description());
            return false;
        }
    }

    ParseMarker::Entry filing;
    filing.studyUid = read.studyUid;
    filing.sopUid = read.sopUid;
    filing.databasePath = m_config.databasePath;
    filing.storePath = m_config.imageStorePath;
    m_marker.SetFiling(name, filing, ParseMarker::Save::Later);
    const RowsOutcome outcome = m_registration.AddFileRows(read.bags);
    switch (outcome.result) {
    case RowsResult::Written:
        marked.Release();
        batch.push_back(Filed{name, read.studyUid, read.sopUid, std::move(read.preview)});
        return true;
    case RowsResult::Refused:
        sendToFailed(path, name, read.sopUid);
        return true;
    case RowsResult::DatabaseFault:
        break;
    }
    // The batch is rolled back: its files stay for a later cycle.
    noteFault(outcome.number, outcome.description);
    for (const Filed &filed : batch)
        m_marker.Remove(filed.name);
    batch.clear();
    return false;
}

void RegistrationCycle::abandonBatch(std::vector<Filed> &batch)
{
    if (batch.empty())
        return;
    m_registration.RollbackBatch();
    for (const Filed &filed : batch)
        m_marker.Remove(filed.name);
    batch.clear();
}

bool RegistrationCycle::commitBatch(std::vector<Filed> &batch)
{
    // The files being filed are on record before their rows can be.
    m_marker.SaveNow();
    try {
        m_registration.CommitBatch();
    } catch (...) {
        const AppError error = currentError();
        noteFault(error.number(), error.description());
        abandonBatch(batch);
        return false;
    }
    m_faultLogged = false;
    QStringList done;
    for (const Filed &filed : batch) {
        storeFile(filed);
        done << filed.name;
    }
    // A file that left the inbound folder needs no record: one removal for
    // the whole batch.
    m_marker.Remove(done);
    batch.clear();
    return true;
}

void RegistrationCycle::storeFile(const Filed &filed)
{
    const QString path = m_config.inboundPath + filed.name;
    checkpoint(QStringLiteral("committed"), filed.name);
    try {
        const QString studyFolder = JoinPathComponent(m_config.imageStorePath, filed.studyUid);
        EnsureFolder(studyFolder);
        const QString target = StoredFilePath(m_config.imageStorePath, filed.studyUid, filed.sopUid);
        if (QFileInfo::exists(target)) {
            // Already stored (the store only ever holds whole files): the
            // inbound copy is a duplicate.
            ForceRemoveFile(path);
        } else {
            if (!filed.preview.isNull())
                RunLogged(PreviewLogSource(), [&] { WritePreview(filed.preview, studyFolder, filed.sopUid); });
            checkpoint(QStringLiteral("previewed"), filed.name);
            MoveFileInto(path, target);
        }
        m_retryLogged.remove(filed.name);
    } catch (...) {
        // The rows are in; the file stays and a later cycle finds them and
        // files it.
        const AppError error = currentError();
        noteRetry(filed.name, error.number(), error.description());
    }
}

void RegistrationCycle::filePresentationState(const QString &name)
{
    ParseMarker::Guard marked(m_marker, name);
    m_marker.SetReading(name);
    const QString path = m_config.inboundPath + name;
    InboundRead read;
    dicom::DicomImage state;
    try {
        RequireSaneDicomStructure(path);
        state = dicom::ReadDicomImage(path);
    } catch (...) {
        read.readError = currentError();
        judgeReadFailure(path, name, read);
        return;
    }
    const QString studyUid = state.StudyUID().value_or(QString());
    if (!IsValidDicomUid(studyUid)) {
        LogError(ErrorNumber::InvalidUid,
                 QStringLiteral("Invalid Study Instance UID \"%1\" in %2").arg(studyUid.left(80), name), kCycleSource);
        sendToFailed(path, name, QString());
        return;
    }
    if (!storeIsThere())
        return;
    try {
        const QString studyFolder = JoinPathComponent(m_config.imageStorePath, studyUid);
        QStringList images;
        for (const QString &uid : referencedImages(state))
            if (QFileInfo::exists(JoinPathComponent(studyFolder, uid + QStringLiteral(".dcm"))))
                images << uid;
        if (images.isEmpty()) {
            // Its images may still be on their way: wait for them a while,
            // then keep the state under its own name.
            const auto seen = sightingOf(path);
            const qint64 ageMs = seen ? QDateTime::currentMSecsSinceEpoch() - seen->modifiedMs / 1000000 : 0;
            if (ageMs < m_options.stateWaitMs)
                return;
            EnsureFolder(studyFolder);
            MoveFileInto(path, JoinPathComponent(studyFolder, name));
            m_retryLogged.remove(name);
            return;
        }
        // The state of each image it refers to; a reader's own state is never
        // replaced: the received one is then kept under its own UID.
        bool keepOwn = false;
        for (const QString &uid : images) {
            const QString target = JoinPathComponent(studyFolder, uid + QStringLiteral(".pr"));
            if (QFileInfo::exists(target)) {
                keepOwn = true;
                continue;
            }
            checkpoint(QStringLiteral("state"), name);
            // The reader may save the image's state meanwhile: never over it.
            if (!CopyFileIfAbsent(path, target))
                keepOwn = true;
        }
        if (keepOwn) {
            const QString ownUid = state.InstanceUID().value_or(QString());
            const QString ownName = IsValidDicomUid(ownUid) ? ownUid + QStringLiteral(".pr") : name;
            CopyFileAtomically(path, JoinPathComponent(studyFolder, ownName));
            LogError(ErrorNumber::FileExists,
                     QStringLiteral("An image of the presentation state %1 already has a state of its own; the "
                                    "received state is kept as %2 in the study folder")
                         .arg(name, ownName),
                     kCycleSource);
        }
        ForceRemoveFile(path);
        m_retryLogged.remove(name);
    } catch (...) {
        // A store or folder that cannot take the file now; the file stays.
        const AppError error = currentError();
        noteRetry(name, error.number(), error.description());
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
        const AppError error = currentError();
        noteRetry(name, error.number(), error.description());
    }
}

void RegistrationCycle::recoverFiling(const QString &name, const ParseMarker::Entry &entry)
{
    // Finished in the store and database it was being filed into, which may
    // be another user's than this run's. Without committed rows there, it is
    // registered again as usual.
    if (!IsValidDicomUid(entry.studyUid) || !IsValidDicomUid(entry.sopUid))
        return;
    const QString databasePath = entry.databasePath.isEmpty() ? m_config.databasePath : entry.databasePath;
    const QString storePath = entry.storePath.isEmpty() ? m_config.imageStorePath : entry.storePath;
    DbConnection other;
    DbConnection &db = databasePath == m_config.databasePath ? m_db : other;
    db.SetDatabasePath(databasePath);
    const bool hasRow =
        db.Scalar(QStringLiteral("SELECT ID FROM tblImages WHERE ImageUID = ?"), {entry.sopUid}).has_value();
    if (!hasRow)
        return;
    const QString path = m_config.inboundPath + name;
    const QString studyFolder = JoinPathComponent(storePath, entry.studyUid);
    EnsureFolder(studyFolder);
    const QString target = StoredFilePath(storePath, entry.studyUid, entry.sopUid);
    QString done;
    if (QFileInfo::exists(target)) {
        ForceRemoveFile(path);
        done = QStringLiteral("the store held it already; the inbound copy was removed");
    } else {
        MoveFileInto(path, target);
        const bool preview = QFileInfo::exists(JoinPathComponent(studyFolder, entry.sopUid + QStringLiteral(".jpg")));
        done = preview ? QStringLiteral("stored with its preview in %1").arg(studyFolder)
                       : QStringLiteral("stored without a preview in %1").arg(studyFolder);
    }
    LogError(ErrorNumber::FileIo, QStringLiteral("The registrar stopped while filing %1; %2").arg(name, done),
             kCycleSource);
}

void RegistrationCycle::RecoverInterruptedFiles()
{
    const auto leftover = m_marker.Leftover();
    m_marker.Clear();
    for (auto it = leftover.cbegin(); it != leftover.cend(); ++it) {
        const QString name = it.key();
        const ParseMarker::Entry &entry = it.value();
        if (!IsPlainPathComponent(name) || !QFileInfo::exists(m_config.inboundPath + name))
            continue;
        switch (entry.phase) {
        case ParseMarker::Phase::Reading:
            // Being read at this stop and the one before: it is the file
            // that stops the registrar. Once may be a kill from outside.
            if (entry.crashes >= 1) {
                LogError(ErrorNumber::FileIo,
                         QStringLiteral("The registrar stopped twice in a row while reading %1; the file is set aside")
                             .arg(name),
                         kCycleSource);
                sendToFailed(m_config.inboundPath + name, name, QString());
            } else {
                m_marker.SetSuspect(name, entry.crashes + 1);
            }
            break;
        case ParseMarker::Phase::Filing:
            RunLogged(kCycleSource, [&] { recoverFiling(name, entry); });
            break;
        case ParseMarker::Phase::Suspect:
            // Not being read at this stop: no longer a suspect.
            break;
        }
    }
    m_db.Close();
    ensureSchema();
    m_db.Close();
}
