#include "BatchFiling.h"

#include "AppError.h"
#include "CycleReports.h"
#include "DbConnection.h"
#include "ErrorLog.h"
#include "FaultEpisode.h"
#include "InboundLease.h"
#include "InboundRead.h"
#include "ParseMarker.h"
#include "ReceivedStates.h"
#include "StoreFiles.h"

#include <QFileInfo>
#include <QHash>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <numeric>
#include <utility>

namespace {
const QString kCycleSource = QStringLiteral("Timer1_Timer");
} // namespace

BatchFiling::BatchFiling(const SondrixConfig &config, int workerThreads, DbConnection &db,
                         StudyRegistration &registration, ParseMarker &marker, ReceivedStates &states,
                         FolderFlushes &flushes, FaultEpisode &episode, CycleReports &reports)
    : m_config(config),
      m_workerThreads(workerThreads),
      m_db(db),
      m_registration(registration),
      m_marker(marker),
      m_states(states),
      m_flushes(flushes),
      m_episode(episode),
      m_reports(reports)
{
    m_pool.setMaxThreadCount(qMax(1, workerThreads));
}

BatchFiling::~BatchFiling() = default;

bool BatchFiling::Open()
{
    if (!m_files.empty())
        return true;
    try {
        m_registration.BeginBatch();
        return true;
    } catch (...) {
        const AppError error = CurrentAppError();
        m_reports.NoteFault(error.number(), error.description(), CycleReports::FaultOf::Database);
        return false;
    }
}

RowsOutcome BatchFiling::Add(File file)
{
    RegistrationBags bags = file.bags;
    const RowsOutcome outcome = m_registration.AddFileRows(bags);
    switch (outcome.result) {
    case RowsResult::Written:
        m_files.push_back(std::move(file));
        break;
    case RowsResult::Refused:
        break;
    case RowsResult::DatabaseFault:
        // The batch is rolled back: its files stay for a later cycle.
        m_reports.NoteFault(outcome.number, outcome.description, CycleReports::FaultOf::Database);
        for (const File &pending : m_files)
            m_marker.Remove(pending.name);
        m_files.clear();
        break;
    }
    return outcome;
}

void BatchFiling::Drop()
{
    if (m_files.empty())
        return;
    m_registration.RollbackBatch();
    m_files.clear();
}

void BatchFiling::Abandon()
{
    if (m_files.empty())
        return;
    m_registration.RollbackBatch();
    for (const File &pending : m_files)
        m_marker.Remove(pending.name);
    m_files.clear();
}

std::vector<BatchFiling::Filed> BatchFiling::fileIntoStore(bool sideBySide)
{
    // Side by side: each file's own flushes (its preview's data, its data)
    // wait on the disk together instead of one after the other. Every file
    // is on record already, so a stop settles each of them alike.
    std::vector<Filed> filed(m_files.size());
    auto fileOne = [this, &filed](size_t i) {
        File &pending = m_files[i];
        filed[i].storedBefore = QFileInfo::exists(pending.place.StoredFile());
        MoveGuard guard;
        guard.copyOnly = !pending.lease;
        if (const std::shared_ptr<InboundLease> lease = pending.lease)
            guard.unopened = [lease] { return lease->Intact(); };
        try {
            filed[i].result = FileIntoStore(m_config.inboundPath + pending.name, pending.place, pending.preview, false,
                                            m_states, filed[i].flushes,
                                            [&] { m_reports.Checkpoint(QStringLiteral("previewed"), pending.name); },
                                            guard);
        } catch (const FileInUse &) {
            filed[i].inUse = true;
        } catch (...) {
            filed[i].fault = CurrentAppError();
        }
        // In the store (or not taken): its writers may go on.
        pending.lease.reset();
    };
    if (!sideBySide) {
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
    QtConcurrent::blockingMap(&m_pool, indexes, fileOne);
    return filed;
}

bool BatchFiling::Commit()
{
    if (m_files.empty())
        return true;
    if (!recordBeforeMoving())
        return false;
    // Files first: each into the store, its data flushed; the folders once.
    // While the store is at fault (full, say), one file after the other:
    // side by side, files that would fit one by one can share out the last
    // room among them and all fail, cycle after cycle.
    const bool sideBySide = m_workerThreads > 0 && m_files.size() >= 2 && !m_episode.IsOn();
    std::vector<Filed> filed = fileIntoStore(sideBySide);
    std::vector<File> batch = std::exchange(m_files, {});
    const std::optional<AppError> storeFault = noteStoreFault(batch, filed);
    const std::vector<Stored> stored = keepWhatTheStoreTook(batch, filed, sideBySide);
    if (stored.empty())
        return !storeFault;
    QList<UnremovedSource> unremoved;
    if (!commitRows(stored, unremoved))
        return false;
    settle(stored, unremoved, storeFault.has_value());
    return !storeFault;
}

bool BatchFiling::recordBeforeMoving()
{
    // A stop from here on is finished or undone from the record. Without a
    // record nothing moves.
    if (!m_marker.SaveNow()) {
        Abandon();
        return false;
    }
    for (const File &pending : m_files)
        m_reports.Checkpoint(QStringLiteral("recorded"), pending.name);
    return true;
}

std::optional<AppError> BatchFiling::noteStoreFault(const std::vector<File> &batch, std::vector<Filed> &filed)
{
    std::optional<AppError> storeFault;
    for (size_t i = 0; i < filed.size(); ++i) {
        m_flushes.Add(filed[i].flushes);
        if (filed[i].result)
            m_reports.Checkpoint(QStringLiteral("stored"), batch[i].name);
        else if (!storeFault)
            storeFault = filed[i].fault;
    }
    if (storeFault)
        m_reports.NoteFault(storeFault->number(), storeFault->description(), CycleReports::FaultOf::Store);
    return storeFault;
}

std::vector<BatchFiling::Stored> BatchFiling::keepWhatTheStoreTook(std::vector<File> &batch,
                                                                   std::vector<Filed> &filed, bool sideBySide)
{
    std::vector<Stored> stored;
    const bool allFiled = std::all_of(filed.begin(), filed.end(), [](const Filed &f) { return f.result.has_value(); });
    if (allFiled) {
        for (size_t i = 0; i < batch.size(); ++i)
            stored.push_back(Stored{std::move(batch[i]), *filed[i].result});
        return stored;
    }
    // Only the files the store took get rows: the rest stays inbound, for a
    // fault of the store or for a writer that came.
    m_registration.RollbackBatch();
    std::optional<qint64> roomNeeded;
    QString roomFor;
    for (size_t i = 0; i < batch.size(); ++i) {
        if (filed[i].result) {
            stored.push_back(Stored{std::move(batch[i]), *filed[i].result});
            continue;
        }
        if (filed[i].fault && filed[i].fault->number() == ErrorNumber::DiskFull && !roomNeeded) {
            roomNeeded = roomNeededFor(batch[i]);
            roomFor = batch[i].name;
        }
        // A file the store held before stays on record: it is finished from
        // there. What this attempt put into the store is undone at once, so
        // that the file leaves the record here and only a stop is ever
        // settled from it.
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
    // Files side by side leave no measure of the room: what their undo gave
    // back may take some of them one after the other, tried at the next
    // retry. Only a file that failed on its own waits for room.
    if (roomNeeded && !sideBySide)
        m_episode.WantsRoom(m_config.imageStorePath, roomFor, *roomNeeded);
    if (stored.empty())
        return stored;
    try {
        m_registration.BeginBatch();
        for (Stored &taken : stored) {
            taken.file.bags.series.PreviewInstanceUID.clear();
            const RowsOutcome outcome = m_registration.AddFileRows(taken.file.bags);
            if (outcome.result != RowsResult::Written)
                throw AppError(outcome.number, outcome.description, true);
        }
    } catch (...) {
        // Not even those: the commit fails and takes them back.
        m_registration.RollbackBatch();
    }
    return stored;
}

bool BatchFiling::commitRows(const std::vector<Stored> &stored, QList<UnremovedSource> &unremoved)
{
    try {
        if (!m_db.InTransaction())
            throw AppError(ErrorNumber::Database, QStringLiteral("The rows of the batch were rolled back"), true);
        // The folders of the batch once, then its rows.
        unremoved = m_flushes.FlushAll();
        m_registration.CommitBatch();
        return true;
    } catch (...) {
        const AppError error = CurrentAppError();
        m_reports.NoteFault(error.number(), error.description(), CycleReports::FaultOf::Database);
        m_registration.RollbackBatch();
    }
    // No rows: the files this batch moved go back inbound. One that cannot
    // stays on record for the next cycle.
    QStringList settled;
    for (const Stored &taken : stored) {
        if (taken.result != StoreResult::Moved || RunLogged(kCycleSource, [&] {
                TakeBackInbound(m_config.inboundPath + taken.file.name, taken.file.place, m_flushes);
            }))
            settled << taken.file.name;
    }
    RunLogged(kCycleSource, [&] { m_flushes.FlushAllRemovingEverySource(); });
    m_marker.Remove(settled);
    return false;
}

void BatchFiling::settle(const std::vector<Stored> &stored, const QList<UnremovedSource> &unremoved, bool storeFault)
{
    for (const Stored &taken : stored)
        m_reports.Checkpoint(QStringLiteral("committed"), taken.file.name);
    if (!storeFault)
        m_reports.NoteFaultGone();
    QHash<QString, UnremovedSource> leftInbound;
    for (const UnremovedSource &left : unremoved)
        leftInbound.insert(left.path, left);
    QStringList done;
    for (const Stored &taken : stored) {
        done << taken.file.name;
        const auto left = leftInbound.constFind(m_config.inboundPath + taken.file.name);
        if (left == leftInbound.cend()) {
            m_reports.NoteSettled(taken.file.name);
            continue;
        }
        m_reports.NoteLeftInbound(taken.file.name, taken.file.place.StudyFolder(), *left);
        leftInbound.erase(left);
    }
    // Filed and registered: one removal for the whole batch.
    m_marker.Remove(done);
    // Any other source that stayed (a stored file an undo copied back
    // inbound) is told as it is.
    for (const UnremovedSource &left : std::as_const(leftInbound))
        LogError(left.number, left.description, kCycleSource);
}

qint64 BatchFiling::roomNeededFor(const File &pending)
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
