#pragma once

#include "DbConnection.h"
#include "ParseMarker.h"
#include "SondrixConfig.h"
#include "StudyRegistration.h"

#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <vector>

struct InboundRead;

struct CycleOptions
{
    // Threads that read the files and render their previews while the
    // calling thread enters rows and moves files; 0 does all on the calling
    // thread.
    int workerThreads = 0;
    // Files whose rows share one transaction (one flush of the database).
    int batchFiles = 16;
    // A file whose reading fails while it is younger than this (by its
    // modification time) is left for a later cycle instead of being set aside:
    // a writer may still be at work on it.
    qint64 youngFileMs = 3000;
    // A presentation state none of whose images is in the store waits this
    // long for them; then it is filed under its own name.
    qint64 stateWaitMs = 24LL * 3600 * 1000;
    // Called between files, so the program's event loop keeps running (the
    // timer, the termination request).
    std::function<void()> yield;
    // Called at fixed points of a file's handling with the point's name
    // ("reading", "committed", "previewed") and the file's inbound name; the
    // kill tests end the process there.
    std::function<void(const QString &point, const QString &name)> checkpoint;
};

// One registration cycle over the inbound folder (Timer1_Timer): every image
// file is entered into the study database, gets its preview and is moved into
// the image store as "<SOP Instance UID>.dcm"; a file that cannot be
// registered for a fault of its own goes to "failed/". Presentation states go
// beside the images they belong to. A file is taken only when it is seen again
// with the same size and modification time (files arrive without any other
// sign of being complete); dot-files are never taken. A fault of the database
// or the store (busy, locked, damaged, read-only, missing, disk full) leaves
// the files in place for a later cycle and is logged once until it is gone.
class RegistrationCycle
{
public:
    explicit RegistrationCycle(SondrixConfig config, CycleOptions options = {});
    ~RegistrationCycle();
    RegistrationCycle(const RegistrationCycle &) = delete;
    RegistrationCycle &operator=(const RegistrationCycle &) = delete;

    // At start-up: files the previous run left marked are dealt with (see
    // ParseMarker), and the study database is brought up to the current
    // schema. Call once before the first cycle.
    void RecoverInterruptedFiles();

    // One cycle. A call while a cycle runs (from a yield) returns at once.
    void Timer1_Timer();

    // Asks the running cycle to finish the files at hand and take no more.
    void RequestStop() { m_stopRequested = true; }
    bool StopRequested() const { return m_stopRequested; }
    bool IsRunning() const { return m_running; }

private:
    struct Sighting
    {
        qint64 size = -1;
        qint64 modifiedMs = 0;
        bool operator==(const Sighting &o) const { return size == o.size && modifiedMs == o.modifiedMs; }
    };
    struct InFlight;
    struct Filed;

    void scanAndRegister();
    // False when a fault of the database or the store ended the work.
    bool registerImages(const QStringList &names);
    // One file read by a worker: set aside, left, or its rows added to the
    // open batch. False when a fault of the database or the store ended it.
    bool handleRead(const QString &name, InboundRead &read, std::vector<Filed> &batch);
    // Commits the batch's rows, then moves its files into the store.
    bool commitBatch(std::vector<Filed> &batch);
    void abandonBatch(std::vector<Filed> &batch);
    void storeFile(const Filed &filed);
    void filePresentationState(const QString &name);
    // A file that could not be read: left for later (a transient fault, or
    // still being written) or set aside.
    void judgeReadFailure(const QString &path, const QString &name, const InboundRead &read);
    // The store is there and the database is on the current schema; logs the
    // fault (once) when not.
    bool ensureSchema();
    bool storeIsThere();
    void recoverFiling(const QString &name, const ParseMarker::Entry &entry);

    void sendToFailed(const QString &path, const QString &name, const QString &sopUid);
    // Logs a problem of one file that leaves it in place, once per file.
    void noteRetry(const QString &name, int number, const QString &description);
    // Logs a fault of the database or the store, once until it is gone.
    void noteFault(int number, const QString &description);
    bool isYoungOrChanged(const QString &path, const QString &name) const;
    static std::optional<Sighting> sightingOf(const QString &path);
    void yield();
    void checkpoint(const QString &point, const QString &name);

    SondrixConfig m_config;
    CycleOptions m_options;
    DbConnection m_db;
    StudyRegistration m_registration;
    ParseMarker m_marker;
    QThreadPool m_pool;
    QHash<QString, Sighting> m_seen;        // inbound name -> size and time when last seen
    QSet<QString> m_retryLogged;            // inbound names whose retry was logged
    bool m_faultLogged = false;             // a database or store fault is logged
    bool m_schemaReady = false;
    bool m_running = false;
    bool m_stopRequested = false;
};
