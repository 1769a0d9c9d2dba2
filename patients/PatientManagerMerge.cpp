/*
 * Merges patients in steps split across threads. MergePatientOfRow runs its checks and the
 * reader's confirmation, then BeginMerge prepares a job, all on the GUI thread. startMerge records
 * the job in m_merge, disables the window and runs RewriteMergeFiles on a pool thread. That thread
 * turns its exceptions into a single MergeFailure result. When the watcher finishes, finishMerge,
 * or FinishRunningMerge blocking at session end, clears m_merge and re-enables the window. It then
 * either reports the failure or calls CompleteMerge and reloads the lists. m_merge being non-null
 * is the running state and blocks a second merge.
 */
#include "PatientManagerForm.h"

#include "AddPatientRequest.h"
#include "MergeMode.h"
#include "PatNavForm.h"
#include "PatientMerge.h"
#include "StudyListModel.h"

#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <DicomUid.h>
#include <ErrorLog.h>
#include <ImageStorePath.h>
#include <MessageService.h>
#include <cUser.h>

#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <QtConcurrent/QtConcurrentRun>

// The patient merge started by the patient bar's "PM+": the studies of the
// double-clicked patient move onto the patient the viewer shows. The file
// work runs on a worker thread while the window waits, disabled, with a
// progress bar; the re-link and the lists follow on this thread.

namespace {

const QString kSource = QStringLiteral("PatientManagerForm lvStudies_DblClick");

// The worker's one result. An empty description means the file work succeeded, and finishMerge
// tests exactly that.
struct MergeFailure
{
    int number = 0;
    QString description;
    qsizetype notRestored = 0;   // rewritten files whose originals could not be put back
};

} // namespace

// Shared between the window and its connections. The watcher lives inside it, so the watcher's
// connections end when the last owner drops it.
struct PendingMerge
{
    MergeJob job;
    QFutureWatcher<MergeFailure> watcher;
};

void PatientManagerForm::setUpMerge()
{
    // A child of the window, hidden until startMerge places it over the study panel.
    m_pbMerge = new QProgressBar(this);
    m_pbMerge->setObjectName(QStringLiteral("pbMerge"));
    m_pbMerge->setTextVisible(true);
    m_pbMerge->hide();
}

bool PatientManagerForm::MergeRunning() const
{
    return m_merge != nullptr;
}

void PatientManagerForm::MergePatientOfRow(int row)
{
    // A double click while a merge runs does nothing.
    if (m_merge)
        return;
    try {
        // The text of the row's cells 2 and 3. Only the names decide whether the clicked patient
        // is the one already shown.
        const QString clickedName = m_model->CellText(row, 2);
        const QString clickedId = m_model->CellText(row, 3);
        PatNavForm *bar = ViewerPatientBar();
        const QString shownName = bar->txtPatientName()->text();
        const QString shownId = bar->txtPatientName()->Tag();
        // Returning here leaves merge mode as it is.
        if (clickedName == shownName)
            return;
        if (!gDbConnection || !gCurrentUser)
            throw AppError(ErrorNumber::Database, QStringLiteral("No study database is prepared"));
        gDbConnection->EnsureOpen();
        // The target is known before anything is touched.
        const std::optional<MergeTarget> target =
            shownName.isEmpty() && shownId.isEmpty() ? std::nullopt
                                                     : ReadMergeTarget(*gDbConnection, shownId, shownName);
        // With an empty name and id in the patient bar, no database lookup is made at all.
        // Returning without a target also keeps merge mode on.
        if (!target) {
            ShowMessage(QStringLiteral("Open the patient that is to receive the studies in the viewer first."),
                        MessageIcon::Exclamation);
            return;
        }

        AddPatientRequest dialog(this);
        dialog.lblPatient()->setText(clickedName);
        // Only a cancelled confirmation turns merge mode off before any work starts.
        if (Messages().execDialog(dialog) != QDialog::Accepted) {
            SetMergeMode(false);
            return;
        }

        auto pending = std::make_shared<PendingMerge>();
        try {
            // A failure to start is the only one shown to the reader here. Other exceptions reach
            // the outer catch and are only logged.
            pending->job = BeginMerge(*gDbConnection, gCurrentUser->UserDir(), PlanMerge(*gDbConnection, clickedId),
                                      *target, clickedName);
        } catch (const AppError &e) {
            // Nothing was changed; the reader starts again when the cause is gone.
            LogError(e.number(), e.description(), kSource);
            ShowMessage(QStringLiteral("The patient merge could not start; no image was changed.\n") + e.description(),
                        MessageIcon::Exclamation);
            SetMergeMode(false);
            return;
        }
        startMerge(std::move(pending));
    } catch (...) {
        LogCurrentException(kSource);
    }
}

void PatientManagerForm::startMerge(std::shared_ptr<PendingMerge> pending)
{
    // Set first, so MergeRunning turns true and further double clicks return at once.
    m_merge = pending;
    setEnabled(false);
    // Twice the file count, with at least 1 as the maximum. Example: 5 files give 0..10, and 0
    // files give 0..1 instead of an empty range.
    m_pbMerge->setRange(0, std::max<int>(1, int(pending->job.files.size()) * 2));
    m_pbMerge->setValue(0);
    // Half the study panel's width, a quarter in from its left, halfway down it and 24 pixels
    // tall.
    m_pbMerge->setGeometry(m_picExam->x() + m_picExam->width() / 4, m_picExam->y() + m_picExam->height() / 2,
                           m_picExam->width() / 2, 24);
    m_pbMerge->show();
    m_pbMerge->raise();

    connect(&pending->watcher, &QFutureWatcher<MergeFailure>::progressValueChanged, m_pbMerge,
            &QProgressBar::setValue);
    connect(&pending->watcher, &QFutureWatcher<MergeFailure>::finished, this, [this] { finishMerge(true); });
    // The worker has a copy of its own: it may outlive this window.
    pending->watcher.setFuture(QtConcurrent::run([job = pending->job](QPromise<MergeFailure> &promise) {
        // Stays empty, meaning success, unless one of the catches fills it.
        MergeFailure failure;
        try {
            RewriteMergeFiles(job, [&promise](int done) { promise.setProgressValue(done); });
        } catch (const MergeNotRestored &e) {
            failure = {e.number(), e.description(), e.notRestored().size()};
        } catch (const AppError &e) {
            failure = {e.number(), e.description()};
        } catch (const std::exception &e) {
            // Any other standard exception counts as a file error, with its message converted from
            // the local 8-bit encoding.
            failure = {ErrorNumber::FileIo, QString::fromLocal8Bit(e.what())};
        }
        // Exactly one result is added on every caught path, and finishMerge reads it with
        // result().
        promise.addResult(failure);
    }));
}

bool PatientManagerForm::FinishRunningMerge()
{
    if (!m_merge)
        return false;
    // Blocks the GUI thread until the worker has added its result.
    m_merge->watcher.waitForFinished();
    finishMerge(false);
    return true;
}

void PatientManagerForm::finishMerge(bool tellReader)
{
    if (!m_merge)
        return;
    // m_merge is emptied before anything else, so a later call, or a finished signal after
    // FinishRunningMerge, returns at the check above.
    const std::shared_ptr<PendingMerge> pending = std::move(m_merge);
    m_merge.reset();
    // Drops the watcher's connections to this window, among them the finished handler, so
    // finishMerge is not entered again for this job.
    pending->watcher.disconnect(this);
    setEnabled(true);
    m_pbMerge->hide();
    const auto failed = [&](const MergeFailure &failure) {
        // The merge mode stays on for another try.
        const QString text = (failure.notRestored == 0
                                  ? QStringLiteral("The patient merge failed; every image was restored.\n")
                                  : QStringLiteral("The patient merge failed; %1 images could not be restored. "
                                                   "Their originals are in %2.\n")
                                        .arg(failure.notRestored)
                                        .arg(pending->job.backupFolder))
                             + failure.description;
        // The reader sees the full text in a box and the log keeps only the cause. At session end
        // there is no box, so the log gets the full text.
        LogError(failure.number, tellReader ? failure.description : text, kSource);
        if (tellReader)
            ShowMessage(text, MessageIcon::Exclamation);
    };
    const MergeFailure failure = pending->watcher.future().result();
    if (!failure.description.isEmpty()) {
        failed(failure);
        return;
    }
    try {
        // The second stage runs on the GUI thread, and only after every file rewrite has
        // succeeded.
        CompleteMerge(*gDbConnection, pending->job);
    } catch (const MergeNotRestored &e) {
        failed({e.number(), e.description(), e.notRestored().size()});
        return;
    } catch (const AppError &e) {
        failed({e.number(), e.description()});
        return;
    }
    // Error number 0 marks the note that a merge finished as the session ended.
    if (!tellReader)
        LogError(0, QStringLiteral("The patient merge of \"%1\" was completed before the session ended")
                        .arg(pending->job.clickedName),
                 kSource);
    // A failure to reload the lists is only logged, and merge mode is still turned off below.
    try {
        clearSeriesGrids();
        m_model->Clear();
        UpdateStudyList(true);
    } catch (...) {
        LogCurrentException(kSource);
    }
    SetMergeMode(false);
}
