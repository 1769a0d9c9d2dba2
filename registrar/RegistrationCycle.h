#pragma once

#include "BatchFiling.h"
#include "CycleReports.h"
#include "DbConnection.h"
#include "FaultEpisode.h"
#include "FilingRecovery.h"
#include "InboundLease.h"
#include "InboundScan.h"
#include "InboundTaking.h"
#include "InboundWatch.h"
#include "ParseMarker.h"
#include "ReadingPipeline.h"
#include "ReceivedStates.h"
#include "SondrixConfig.h"
#include "UnleasedSetAsides.h"
#include "StoreFiling.h"
#include "StudyRegistration.h"

#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct CycleOptions
{
    // Threads that read the files and render their previews while the
    // calling thread enters rows and moves files; 0 does all on the calling
    // thread.
    int workerThreads = 0;
    // Files whose rows share one transaction and whose folders share one
    // flush. They go into the store side by side on up to `workerThreads`
    // threads, so that their flushes share the file system's journal commits.
    int batchFiles = 16;
    // A file whose reading fails while it is younger than this (by its
    // modification time) is left for a later cycle instead of being set aside:
    // a writer may still be at work on it.
    qint64 youngFileMs = 3000;
    // Without a lease (a file of another owner), nothing tells whether a
    // writer still holds a file that does not read: it is set aside only once
    // it has stayed unchanged this long (the quiet time), longer than a
    // writer pauses, and is not read again meanwhile. Not a setting: the
    // program's tests shorten it (see sondrix's main).
    qint64 unleasedSetAsideMs = kUnleasedSetAsideMs;
    static constexpr qint64 kUnleasedSetAsideMs = 60000;
    // Such a file that changes in the failed folder within this time of being
    // set aside was finished there by a writer that paused longer: it is
    // taken back inbound once unchanged again for the quiet time
    // (UnleasedSetAsides).
    qint64 unleasedTakeBackMs = kUnleasedTakeBackMs;
    static constexpr qint64 kUnleasedTakeBackMs = 600000;
    // Watch the inbound folder, so that a file renamed into it is taken at
    // its first sighting (InboundWatch), not only at its second.
    bool watchInbound = false;
    // Any other file is taken when seen again unchanged at least this long
    // after it was first seen so: a writer that pauses for less is not taken
    // for finished, however often the folder is looked at.
    qint64 steadyMs = 250;
    // A file that someone holds open for writing this long is named in the
    // log (once), and again when it is taken at last.
    qint64 heldOpenNoticeMs = kHeldOpenNoticeMs;
    static constexpr qint64 kHeldOpenNoticeMs = 60000;
    // The steady clock the sightings are timed by, in milliseconds (a test
    // sets its own).
    std::function<qint64()> steadyClockMs;
    // Called between files, so the program's event loop keeps running (the
    // timer, the termination request).
    std::function<void()> yield;
    // Called at fixed points of a file's handling with the point's name
    // ("reading", "recorded", "previewed", "stored", "committed", "state") and
    // the file's inbound name; the kill tests end the process there.
    std::function<void(const QString &point, const QString &name)> checkpoint;
};

// One registration cycle over the inbound folder (Timer1_Timer): every image
// file is put into the image store as "<SOP Instance UID>.dcm" with its
// preview, then entered into the study database; a file that cannot be
// registered for a fault of its own goes to "failed/". Files go before rows:
// a batch's files are in the store and flushed (file and folder) before its
// rows are committed, and the record of files being filed (ParseMarker) is on
// the disk before the first file moves, so that whatever a stop interrupts is
// finished or undone from it. What a file holds (its SOP class), not its
// name, decides whether it is filed as an image, kept as a presentation
// state beside its images (ReceivedStates) or set aside; a file whose name is
// not plain is renamed before it is read (PlainInboundNames), so that every
// file the cycle works on is on its record. A file is taken only under a
// read lease (InboundLease), held until it is in the store, so that no
// writer can change it meanwhile; without a lease it is copied once it has
// stayed unchanged for a second, and set aside, when it does not read, only
// once it has stayed unchanged for a minute; one its writer finishes in the
// failed folder soon after is taken back (UnleasedSetAsides). A file is set
// aside by rename, so that a writer still holding it loses nothing; where the
// rename is refused, it stays inbound unless no writer can hold it
// (SetFileAside). A file's own trouble (one that cannot be set aside, or
// removed once filed) is that file's alone: it stays inbound, is named once,
// and nothing else waits for it. A fault of the database or the store (busy,
// locked, damaged, read-only, missing, disk full) leaves the files inbound
// for a later cycle; the fault is logged once when it begins and once when
// it ends, and is not met again at every cycle (FaultEpisode).
//
// The cycle keeps the order of the work; its parts are classes of their own:
// whether a found file may be taken (InboundTaking), the open batch and its
// filing (BatchFiling) and what a stop interrupted (FilingRecovery), which
// report back through CycleReports.
class RegistrationCycle : private CycleReports
{
public:
    explicit RegistrationCycle(SondrixConfig config, CycleOptions options = {});
    ~RegistrationCycle() override;
    RegistrationCycle(const RegistrationCycle &) = delete;
    RegistrationCycle &operator=(const RegistrationCycle &) = delete;

    // At start-up: files the previous run left on record are dealt with (see
    // ParseMarker), and the study database is brought up to the current
    // schema. Call once before the first cycle.
    void RecoverInterruptedFiles();

    // One cycle. A call while a cycle runs (from a yield) returns at once.
    void Timer1_Timer();

    // The descriptor that becomes readable when files arrive in the inbound
    // folder (-1 when it is not watched), and the call that takes in what
    // arrived, for the program's event loop: a cycle can start at once
    // instead of at the next tick.
    int InboundWatchDescriptor() const { return m_watch ? m_watch->Descriptor() : -1; }
    // True when a file arrived whole.
    bool NoteInboundChanges() { return m_watch && m_watch->Drain(); }

    // Asks the running cycle to finish the files at hand and take no more.
    void RequestStop() { m_stopRequested = true; }
    bool StopRequested() const { return m_stopRequested; }
    bool IsRunning() const { return m_running; }

private:
    // What the parts report (CycleReports), and the cycle itself.
    void NoteRetry(const QString &name, int number, const QString &description) override;
    void NoteLeftInbound(const QString &name, const QString &folder, const UnremovedSource &why) override;
    void NoteSettled(const QString &name) override;
    void NoteFault(int number, const QString &description, FaultOf where) override;
    void NoteFaultGone() override;
    QString SendToFailed(const QString &path, const QString &name, const QString &sopUid) override;
    void Checkpoint(const QString &point, const QString &name) override;

    // The stages of a cycle.
    void runCycle();
    void givePlainNames();
    void takeBackFinishedSetAsides();
    void setLinksAside(const QStringList &links);
    // Logs each hidden image or state name once while it is inbound.
    void noteHiddenNames(const QStringList &hidden);
    // Files the images among `names`; the presentation states among them are
    // added to m_statesFound (RegistrationCycleImages.cpp).
    bool registerImages(const QStringList &names);
    // Files the presentation states among `names`; gives back the images
    // among them.
    QStringList fileStates(const QStringList &names);

    // One image read (RegistrationCycleImages.cpp): judged, and its rows
    // added to the batch. False when a fault of the database or the store
    // ended the work.
    bool handleRead(const QString &name, InboundRead &read);
    void resolveIdentity(const QString &name, InboundRead &read);

    // False when the file holds an image after all (it is left inbound).
    bool filePresentationState(const QString &name);
    // Sets aside a file that holds neither an image nor a presentation state.
    void setAsideOtherObject(const QString &path, const QString &name, const QString &sopClassUid,
                             const QString &sopUid);
    // `leased`: the file was read under its lease.
    void judgeReadFailure(const QString &path, const QString &name, const std::optional<AppError> &error,
                          bool leased);
    bool ensureSchema();
    bool storeIsThere();
    // The room a received state needs in the store: itself and its copies as
    // the states of the stored images it refers to.
    qint64 roomNeededForState(const QString &path, const QString &studyUid);
    void yield();

    SondrixConfig m_config;
    CycleOptions m_options;
    DbConnection m_db;
    StudyRegistration m_registration;
    ParseMarker m_marker;
    InboundScan m_scan;
    InboundTaking m_taking;                 // whether a file found may be taken now
    std::unique_ptr<InboundWatch> m_watch;
    ReadingPipeline m_pipeline;
    ReceivedStates m_states;
    FolderFlushes m_flushes;
    QSet<QString> m_retryLogged;            // inbound names whose retry was logged
    QSet<QString> m_unnamedLogged;          // names that could not be made plain, logged
    QSet<QString> m_hiddenLogged;           // hidden image and state names, logged
    QStringList m_statesFound;              // presentation states among the images
    FaultEpisode m_episode;                 // a fault of the database or the store
    UnleasedSetAsides m_unleasedSetAsides;  // set aside without a lease, watched a while
    BatchFiling m_filing;                   // the open batch
    FilingRecovery m_recovery;              // what a stop interrupted
    bool m_schemaReady = false;
    bool m_running = false;
    bool m_stopRequested = false;
};
