// The batches of the registration cycle: the rows of several files share one
// transaction; their files go into the store, flushed, before the rows are
// committed.
#include "RegistrationCycle.h"

#include "AppError.h"
#include "DbDateTime.h"
#include "DbResult.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "MergedStudies.h"
#include "PatientIdentityFile.h"
#include "StoreFiles.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentMap>

#include <numeric>

namespace {

const QString kCycleSource = QStringLiteral("Timer1_Timer");
// How long the rows of a batch wait for more files before they are committed.
constexpr qint64 kBatchWaitMs = 100;

PatientIdentity identityOf(const c_db_reg_patients &bag)
{
    PatientIdentity identity;
    identity.patientId = bag.PatientID;
    identity.name = bag.WholeName;
    if (bag.DateOfBirth != ZeroDateTime())
        identity.birthDate = bag.DateOfBirth.date();
    identity.sex = bag.Gender;
    return identity;
}

QString describe(const PatientIdentity &identity)
{
    return QStringLiteral("%1, ID %2").arg(identity.name, identity.patientId);
}

} // namespace

bool RegistrationCycle::registerImages(const QStringList &names)
{
    m_pipeline.Start(names);
    bool ok = true;
    QElapsedTimer batchAge;
    while (ok) {
        m_pipeline.Refill(m_stopRequested);
        if (m_pipeline.Empty())
            break;
        // Rows of several files share a commit, but are not held back long
        // while waiting for a worker.
        if (!m_batch.empty()
            && (m_batch.size() >= static_cast<size_t>(qMax(1, m_options.batchFiles))
                || (!m_pipeline.NextIsReady() && batchAge.elapsed() > kBatchWaitMs)))
            ok = commitBatch();
        if (!ok)
            break;
        auto [name, read] = m_pipeline.TakeNext();
        if (m_batch.empty())
            batchAge.start();
        ok = handleRead(name, read);
        yield();
        // A stop takes no more: the files still being read are left for the
        // next run.
        if (m_stopRequested)
            m_pipeline.DropAll();
    }
    if (ok)
        ok = commitBatch();
    m_pipeline.DropAll();
    return ok;
}

bool RegistrationCycle::handleRead(const QString &name, InboundRead &read)
{
    ParseMarker::Guard marked(m_marker, name);
    const QString path = m_config.inboundPath + name;
    if (read.readError) {
        judgeReadFailure(path, name, read.readError, read.lease != nullptr);
        return true;
    }
    switch (read.kind) {
    case SopClassKind::Image:
        break;
    case SopClassKind::PresentationState:
        // Filed with the states, after the images.
        m_statesFound << name;
        return true;
    case SopClassKind::Other:
        setAsideOtherObject(path, name, read.sopClassUid, read.sopUid);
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
        abandonBatch();
        return false;
    }
    if (m_batch.empty()) {
        try {
            m_registration.BeginBatch();
        } catch (...) {
            const AppError error = CurrentAppError();
            noteFault(error.number(), error.description());
            return false;
        }
    }
    try {
        resolveIdentity(name, read);
    } catch (...) {
        // The file cannot be rewritten now (a full inbound disk): later.
        const AppError error = CurrentAppError();
        noteRetry(name, error.number(), error.description());
        return true;
    }

    ParseMarker::Entry filing;
    filing.studyUid = read.studyUid;
    filing.sopUid = read.sopUid;
    filing.databasePath = m_config.databasePath;
    filing.storePath = m_config.imageStorePath;
    m_marker.SetFiling(name, filing, ParseMarker::Save::Later);
    RegistrationBags bags = read.bags;
    const RowsOutcome outcome = m_registration.AddFileRows(bags);
    switch (outcome.result) {
    case RowsResult::Written:
        marked.Release();
        m_batch.push_back(Pending{name, read.bags, std::move(read.preview),
                                  StorePlace{m_config.imageStorePath, read.studyUid, read.sopUid},
                                  std::move(read.lease)});
        return true;
    case RowsResult::Refused:
        sendToFailed(path, name, read.sopUid);
        return true;
    case RowsResult::DatabaseFault:
        break;
    }
    // The batch is rolled back: its files stay for a later cycle.
    noteFault(outcome.number, outcome.description);
    for (const Pending &pending : m_batch)
        m_marker.Remove(pending.name);
    m_batch.clear();
    return false;
}

void RegistrationCycle::resolveIdentity(const QString &name, InboundRead &read)
{
    DbResult owner = m_db.Execute(
        QStringLiteral("SELECT tblPatients.PatientID AS PatientID, tblPatients.WholeName AS WholeName, "
                       "tblPatients.DateOfBirth AS DateOfBirth FROM tblStudies JOIN tblPatients "
                       "ON tblPatients.ID = tblStudies.tblPatientsID WHERE tblStudies.StudyUID = ?"),
        {read.studyUid});
    if (owner.EndOfData())
        return;
    const c_db_reg_patients &patient = read.bags.patient;
    const QString ownerId = owner.Text(QStringLiteral("PatientID")).value_or(QString());
    const QString ownerName = owner.Text(QStringLiteral("WholeName")).value_or(QString());
    if (ownerId == patient.PatientID && ownerName.compare(patient.WholeName, Qt::CaseInsensitive) == 0
        && owner.Text(QStringLiteral("DateOfBirth")).value_or(QString()) == ToDbDateTime(patient.DateOfBirth))
        return;
    const PatientIdentity carried = identityOf(patient);
    if (const auto merged = StudyDatabase::MergedIdentityFor(m_db, read.studyUid, carried)) {
        // A late image of a merged study: it carries the patient it had
        // before the merge, and gets the identity its study's files have.
        const QString path = m_config.inboundPath + name;
        WritePatientIdentity(path, *merged);
        ReadPatientBag(path, read.bags.patient);
        LogError(ErrorNumber::BadValue,
                 QStringLiteral("%1 of the merged study %2 carried the patient before the merge (%3); it now carries "
                                "the merged patient (%4)")
                     .arg(name, read.studyUid, describe(carried), describe(*merged)),
                 kCycleSource);
        return;
    }
    LogError(ErrorNumber::BadValue,
             QStringLiteral("%1 names the patient %2, but its study %3 belongs to the patient %4, ID %5; it is filed "
                            "under that study")
                 .arg(name, describe(carried), read.studyUid, ownerName, ownerId),
             kCycleSource);
}

void RegistrationCycle::abandonBatch()
{
    if (m_batch.empty())
        return;
    m_registration.RollbackBatch();
    for (const Pending &pending : m_batch)
        m_marker.Remove(pending.name);
    m_batch.clear();
}

std::vector<RegistrationCycle::Filed> RegistrationCycle::fileBatchIntoStore()
{
    // Side by side: each file's own flushes (its preview's data, its data)
    // wait on the disk together instead of one after the other. Every file
    // is on record already, so a stop settles each of them alike.
    std::vector<Filed> filed(m_batch.size());
    auto fileOne = [this, &filed](size_t i) {
        Pending &pending = m_batch[i];
        filed[i].storedBefore = QFileInfo::exists(pending.place.StoredFile());
        MoveGuard guard;
        guard.copyOnly = !pending.lease;
        if (const std::shared_ptr<InboundLease> lease = pending.lease)
            guard.unopened = [lease] { return lease->Intact(); };
        try {
            filed[i].result = FileIntoStore(m_config.inboundPath + pending.name, pending.place, pending.preview, false,
                                            m_states, filed[i].flushes,
                                            [&] { checkpoint(QStringLiteral("previewed"), pending.name); }, guard);
        } catch (const FileInUse &) {
            filed[i].inUse = true;
        } catch (...) {
            filed[i].fault = CurrentAppError();
        }
        // In the store (or not taken): its writers may go on.
        pending.lease.reset();
    };
    // While the store is at fault (full, say), one file after the other:
    // side by side, files that would fit one by one can share out the last
    // room among them and all fail, cycle after cycle.
    if (m_options.workerThreads <= 0 || filed.size() < 2 || m_episode.IsOn()) {
        for (size_t i = 0; i < filed.size(); ++i) {
            fileOne(i);
            // One after the other, the first fault ends the batch's filing.
            if (filed[i].fault)
                break;
        }
        return filed;
    }
    std::vector<size_t> indexes(filed.size());
    std::iota(indexes.begin(), indexes.end(), size_t{0});
    QtConcurrent::blockingMap(&m_filingPool, indexes, fileOne);
    return filed;
}

bool RegistrationCycle::commitBatch()
{
    if (m_batch.empty())
        return true;
    // The files being filed are on record, on the disk, before any of them
    // moves: a stop from here on is finished or undone from the record.
    // Without a record nothing moves.
    if (!m_marker.SaveNow()) {
        abandonBatch();
        return false;
    }
    for (const Pending &pending : m_batch)
        checkpoint(QStringLiteral("recorded"), pending.name);

    // Files first: each into the store, its data flushed; the folders once.
    std::vector<Filed> filed = fileBatchIntoStore();
    std::optional<AppError> storeFault;
    bool allFiled = true;
    for (size_t i = 0; i < filed.size(); ++i) {
        m_flushes.Add(filed[i].flushes);
        if (filed[i].result)
            checkpoint(QStringLiteral("stored"), m_batch[i].name);
        else if (!storeFault)
            storeFault = filed[i].fault;
        allFiled = allFiled && filed[i].result;
    }
    std::vector<Pending> batch = std::move(m_batch);
    m_batch.clear();

    if (!allFiled) {
        // Only the files the store took get rows: the rest stays inbound,
        // for a fault of the store or for a writer that came.
        if (storeFault)
            noteFault(storeFault->number(), storeFault->description(), FaultOf::Store);
        m_registration.RollbackBatch();
        std::vector<Pending> taken;
        std::optional<qint64> roomNeeded;
        QString roomFor;
        for (size_t i = 0; i < batch.size(); ++i) {
            if (filed[i].result) {
                taken.push_back(std::move(batch[i]));
                continue;
            }
            if (filed[i].fault && filed[i].fault->number() == ErrorNumber::DiskFull && !roomNeeded) {
                roomNeeded = roomNeededFor(batch[i]);
                roomFor = batch[i].name;
            }
            // A file the store held before stays on record: it is finished
            // from there. What this attempt put into the store is undone at
            // once, so that the file leaves the record here and only a stop
            // is ever settled from it.
            const StorePlace &place = batch[i].place;
            if (filed[i].storedBefore)
                continue;
            const bool madeSome = QFileInfo::exists(place.StoredFile()) || QFileInfo::exists(place.PreviewFile());
            if (madeSome && !RunLogged(kCycleSource, [&] {
                    TakeBackInbound(m_config.inboundPath + batch[i].name, place, m_flushes);
                }))
                continue;
            m_marker.Remove(batch[i].name);
        }
        if (roomNeeded)
            m_episode.WantsRoom(m_config.imageStorePath, roomFor, *roomNeeded);
        batch = std::move(taken);
        if (batch.empty())
            return !storeFault;
        try {
            m_registration.BeginBatch();
            for (Pending &pending : batch) {
                pending.bags.series.PreviewInstanceUID.clear();
                const RowsOutcome outcome = m_registration.AddFileRows(pending.bags);
                if (outcome.result != RowsResult::Written)
                    throw AppError(outcome.number, outcome.description, true);
            }
        } catch (...) {
            // Not even those: the commit below fails and takes them back.
            m_registration.RollbackBatch();
        }
    }
    std::vector<StoreResult> results;
    for (const Filed &f : filed)
        if (f.result)
            results.push_back(*f.result);

    try {
        if (!m_db.InTransaction())
            throw AppError(ErrorNumber::Database, QStringLiteral("The rows of the batch were rolled back"), true);
        // The folders of the batch once, then its rows.
        m_flushes.FlushAll();
        m_registration.CommitBatch();
    } catch (...) {
        const AppError error = CurrentAppError();
        noteFault(error.number(), error.description());
        m_registration.RollbackBatch();
        // No rows: the files this batch moved go back inbound. One that
        // cannot stays on record for the next cycle.
        QStringList settled;
        for (size_t i = 0; i < results.size(); ++i) {
            if (results[i] != StoreResult::Moved
                || RunLogged(kCycleSource, [&] {
                       TakeBackInbound(m_config.inboundPath + batch[i].name, batch[i].place, m_flushes);
                   }))
                settled << batch[i].name;
        }
        RunLogged(kCycleSource, [&] { m_flushes.FlushAll(); });
        m_marker.Remove(settled);
        return false;
    }
    for (const Pending &pending : batch)
        checkpoint(QStringLiteral("committed"), pending.name);
    if (!storeFault)
        faultGone();
    QStringList done;
    for (const Pending &pending : batch) {
        done << pending.name;
        m_retryLogged.remove(pending.name);
    }
    // Filed and registered: one removal for the whole batch.
    m_marker.Remove(done);
    return !storeFault;
}

qint64 RegistrationCycle::roomNeededFor(const Pending &pending)
{
    // Each file takes at least a block; the preview's JPEG is smaller than
    // its picture.
    constexpr qint64 kBlockBytes = 4096;
    qint64 bytes = QFileInfo(m_config.inboundPath + pending.name).size() + kBlockBytes;
    if (!pending.preview.isNull())
        bytes += pending.preview.sizeInBytes() + kBlockBytes;
    RunLogged(kCycleSource, [&] {
        bytes += m_states.WaitingBytes(pending.place.StudyFolder(), pending.place.sopUid);
    });
    return bytes;
}
