#pragma once

#include "DbConnection.h"
#include "ParseMarker.h"
#include "SondrixConfig.h"

#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <optional>

namespace dicom {
class DicomImage;
}

struct CycleOptions
{
    // Threads that render previews while the next file is read; 0 renders on
    // the calling thread.
    int previewThreads = 0;
    // A file whose reading fails while it is younger than this (by its
    // modification time) is left for a later cycle instead of being set aside:
    // a writer may still be at work on it.
    qint64 youngFileMs = 3000;
    // Called between files, so the program's event loop keeps running (the
    // timer, the termination request).
    std::function<void()> yield;
};

// One registration cycle over the inbound folder (Timer1_Timer): presentation
// states go beside their study's images; every image file is entered into the
// study database, gets its preview and is moved into the image store as
// "<SOP Instance UID>.dcm"; a file that cannot be registered goes to
// "failed/". A file is taken only when it is seen again with the same size
// and modification time (files arrive without any other sign of being
// complete); dot-files are never taken. Trouble that may pass by itself
// (database busy or locked, disk full, store folder missing) leaves the file in
// place for a later cycle and is logged once per file.
class RegistrationCycle
{
public:
    explicit RegistrationCycle(SondrixConfig config, CycleOptions options = {});
    ~RegistrationCycle();
    RegistrationCycle(const RegistrationCycle &) = delete;
    RegistrationCycle &operator=(const RegistrationCycle &) = delete;

    // At start-up: files the previous run left marked are dealt with (see
    // ParseMarker). Call once before the first cycle.
    void RecoverInterruptedFiles();

    // One cycle. A call while a cycle runs (from a yield) returns at once.
    void Timer1_Timer();

    // Asks the running cycle to finish the file at hand and take no more.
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

    struct PendingPreview
    {
        QFuture<void> done;
        QString path;
        QString name;
        QString target;
    };

    void scanAndRegister();
    void registerImage(const QString &path, const QString &name);
    void filePresentationState(const QString &path, const QString &name);
    // Reads a file; nullopt when the file was left or set aside.
    std::optional<dicom::DicomImage> readInbound(const QString &path, const QString &name);
    void startPreviewAndMove(const dicom::DicomImage &image, const QString &path, const QString &name,
                             const QString &studyFolder, const QString &target);
    void finishPreview(PendingPreview &pending);
    void finishAllPreviews();
    void moveIntoStore(const QString &path, const QString &name, const QString &target);

    void sendToFailed(const QString &path, const QString &name, const QString &sopUid);
    // Logs a problem that leaves the file in place, once per file.
    void noteRetry(const QString &name, int number, const QString &description);
    bool isYoungOrChanged(const QString &path, const QString &name) const;
    static std::optional<Sighting> sightingOf(const QString &path);
    void yield();

    SondrixConfig m_config;
    CycleOptions m_options;
    DbConnection m_db;
    ParseMarker m_marker;
    QThreadPool m_pool;
    std::deque<PendingPreview> m_pending;
    QHash<QString, Sighting> m_seen;        // inbound name -> size and time when last seen
    QSet<QString> m_retryLogged;            // inbound names whose retry was logged
    bool m_running = false;
    bool m_stopRequested = false;
};
