#pragma once

#include "FolderFlushes.h"
#include "RegistrationBags.h"
#include "SondrixConfig.h"
#include "StoreFiling.h"
#include "StudyRegistration.h"

#include <QImage>
#include <QString>
#include <QThreadPool>

#include <memory>
#include <optional>
#include <vector>

class CycleReports;
class DbConnection;
class FaultEpisode;
class InboundLease;
class ParseMarker;
class ReceivedStates;

// The open batch of a registration cycle: the rows of several files share
// one transaction; their files go into the store (side by side on up to
// `workerThreads` threads, so that their flushes share the file system's
// journal commits), each under the lease it was read under, and are flushed
// with their folders before the rows are committed. The record of files
// being filed (ParseMarker) is on the disk before the first file moves. A
// file the store does not take (a fault of the store, a writer that came)
// stays inbound without rows; a full store tells the fault episode the room
// the file needs. A fault of the database takes every file of the batch
// back inbound. A file whose inbound copy cannot be removed once it is filed
// is filed all the same and stays inbound: its trouble is its own.
class BatchFiling
{
public:
    // A file whose rows are in the open batch.
    struct File
    {
        QString name;
        RegistrationBags bags;
        QImage preview;
        StorePlace place;
        // Held until the file is in the store; none where leases are
        // refused (the file is then copied).
        std::shared_ptr<InboundLease> lease;
    };

    BatchFiling(const SondrixConfig &config, int workerThreads, DbConnection &db, StudyRegistration &registration,
                ParseMarker &marker, ReceivedStates &states, FolderFlushes &flushes, FaultEpisode &episode,
                CycleReports &reports);
    ~BatchFiling();
    BatchFiling(const BatchFiling &) = delete;
    BatchFiling &operator=(const BatchFiling &) = delete;

    bool Empty() const { return m_files.empty(); }
    size_t Size() const { return m_files.size(); }

    // Opens the batch's transaction before its first file. False when the
    // database is at fault (reported).
    bool Open();
    // Enters the rows of `file`, which is on record as being filed; written,
    // it joins the batch. A fault of the database rolls the batch back: its
    // files leave the record and stay inbound (reported).
    RowsOutcome Add(File file);
    // Files the batch into the store and commits its rows. False when a
    // fault of the database or the store ended the work (reported).
    bool Commit();
    // Rolls the batch back; its files leave the record and stay inbound.
    void Abandon();
    // After an error ended the cycle: the rows are rolled back and the files
    // stay on record, to be settled by the next cycle.
    void Drop();

private:
    // How one file of the batch went into the store.
    struct Filed
    {
        std::optional<StoreResult> result;   // none: the store did not take it
        std::optional<AppError> fault;
        bool storedBefore = false;   // the store held the file already
        bool inUse = false;          // opened for writing meanwhile: not taken
        FolderFlushes flushes;
    };
    // A file the store took, and how.
    struct Stored
    {
        File file;
        StoreResult result;
    };

    // The steps of Commit.
    // The batch on record, on the disk, before any of its files moves.
    bool recordBeforeMoving();
    // The batch's files into the store, side by side or one after the other.
    std::vector<Filed> fileIntoStore(bool sideBySide);
    // The first fault of the store among `filed` (reported).
    std::optional<AppError> noteStoreFault(const std::vector<File> &batch, std::vector<Filed> &filed);
    // Only the files the store took keep rows: the others are undone and
    // stay inbound, and the rows of those taken are entered anew.
    std::vector<Stored> keepWhatTheStoreTook(std::vector<File> &batch, std::vector<Filed> &filed, bool sideBySide);
    // Flushes the folders (the sources of copies go), then commits the rows.
    // On a fault of the database the files go back inbound: false (reported).
    bool commitRows(const std::vector<Stored> &stored, QList<UnremovedSource> &unremoved);
    // Filed and registered: each file leaves the record; one whose inbound
    // file could not be removed stays inbound (reported).
    void settle(const std::vector<Stored> &stored, const QList<UnremovedSource> &unremoved, bool storeFault);
    // The room the file needs in the store: itself, its preview and the
    // received states waiting for it.
    qint64 roomNeededFor(const File &file);

    const SondrixConfig &m_config;
    int m_workerThreads;
    DbConnection &m_db;
    StudyRegistration &m_registration;
    ParseMarker &m_marker;
    ReceivedStates &m_states;
    FolderFlushes &m_flushes;
    FaultEpisode &m_episode;
    CycleReports &m_reports;
    QThreadPool m_pool;   // puts a batch's files into the store
    std::vector<File> m_files;
};
