/*
 * Handles a retrieve that is still running when the session ends. The constructor takes the query
 * window's RetrieveProgress only while a retrieve runs, so every later call does nothing when none
 * was running. The callers ask with ConfirmEnd, call Stop before the session goes and
 * TellWhatArrived after it. TellWhatArrived waits up to StopWaitMs for the move's last answer
 * before it reports.
 */
#include "RetrieveAtSessionEnd.h"

#include "QueryForm.h"

#include <ErrorLog.h>
#include <MessageService.h>

namespace {

// How long the session's end waits for the archive to answer once more
// after the stop (its next answer comes as soon as the receiver is gone).
constexpr int StopWaitMs = 5000;

QString images(int count)
{
    // Example: 1 gives "1 image", and 8 gives "8 images".
    return count == 1 ? QStringLiteral("1 image") : QStringLiteral("%1 images").arg(count);
}

} // namespace

RetrieveAtSessionEnd::RetrieveAtSessionEnd()
{
    if (QueryForm *form = LoadedQueryForm())
        m_progress = form->RunningRetrieve();
}

QString RetrieveAtSessionEnd::ArrivedText(const dicom::MoveProgress &progress, bool answered, bool past)
{
    const QString verb = past ? QStringLiteral("had") : QStringLiteral("have");
    if (!answered)
        return past ? QStringLiteral("no image had arrived yet") : QStringLiteral("no image has arrived yet");
    // Examples with past false: 8 completed of 8 gives "all 8 images have arrived", and 3 of 8
    // gives "3 of 8 images have arrived". With a total of 0, 5 completed gives "5 images have
    // arrived".
    if (progress.total() > 0 && progress.completed == progress.total())
        return QStringLiteral("all %1 %2 arrived").arg(images(progress.total()), verb);
    if (progress.total() > 0)
        return QStringLiteral("%1 of %2 %3 arrived")
            .arg(progress.completed)
            .arg(images(progress.total()))
            .arg(verb);
    return QStringLiteral("%1 %2 arrived").arg(images(progress.completed), verb);
}

bool RetrieveAtSessionEnd::ConfirmEnd(const QString &anyway, const QString &title) const
{
    if (!m_progress)
        return true;
    const QString text =
        QStringLiteral("Images are still being retrieved from the archive: %1. If you go on, the retrieve stops and "
                       "the remaining images do not arrive.\n\n%2")
            .arg(ArrivedText(m_progress->Latest(), m_progress->Answered(), false), anyway);
    return ShowMessage(text, MessageIcon::Exclamation, MessageButtons::YesNo, title) == MessageResult::Yes;
}

void RetrieveAtSessionEnd::Stop() const
{
    if (m_progress)
        m_progress->RequestStop();
}

void RetrieveAtSessionEnd::TellWhatArrived(bool tellReader) const
{
    if (!m_progress)
        return;
    const bool ended = m_progress->WaitUntilFinished(StopWaitMs);
    const dicom::MoveProgress latest = m_progress->Latest();
    // Only a final answer with nothing remaining and nothing failed counts as finished; anything
    // else is reported as stopped.
    const bool complete = latest.final && latest.remaining == 0 && latest.failed == 0;
    QString text;
    if (complete)
        text = QStringLiteral("The retrieve from the archive had finished: %1.")
                   .arg(ArrivedText(latest, m_progress->Answered(), true));
    else
        text = QStringLiteral("The retrieve from the archive was stopped: %1. Retrieve it again to get the rest.")
                   .arg(ArrivedText(latest, m_progress->Answered(), true));
    // Number 0 logs the text as a note. A wait that ran out is mentioned only in the log, not in
    // the message to the reader.
    LogError(0, ended ? text : text + QStringLiteral(" (the archive had not answered the stop yet)"),
             QStringLiteral("QueryForm btnRetrieve_Click"));
    if (tellReader) {
        // The window goes with the ended session; it is only waiting for its deletion.
        if (QueryForm *form = LoadedQueryForm())
            form->hide();
        ShowMessage(text, MessageIcon::Information);
    }
}
