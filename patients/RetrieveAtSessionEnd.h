#pragma once

#include <RetrieveProgress.h>

#include <QString>

#include <memory>

// A retrieve that is still running when the session ends (log-off, shutdown,
// a termination signal): ending the session stops the receiver, so the rest
// of the retrieve cannot arrive. The reader is asked before, instead of the
// usual question, and told afterwards how many images had arrived.
class RetrieveAtSessionEnd
{
public:
    // Takes the query window's running retrieve, if there is one.
    RetrieveAtSessionEnd();

    bool Running() const { return m_progress != nullptr; }

    // The question for ending anyway (Yes/No, owned by the message service);
    // `anyway` completes it ("Log off user: reader anyway?"). True on Yes.
    bool ConfirmEnd(const QString &anyway, const QString &title) const;

    // Lets the archive go at its next answer; called before the receiver stops.
    void Stop() const;

    // Once the session has ended: waits briefly for the move to end, so that
    // the figure is final, then tells the reader (or, with `tellReader`
    // false, only the log) how many images had arrived.
    void TellWhatArrived(bool tellReader = true) const;

    // "3 of 8 images have arrived" and the like, for the texts above.
    static QString ArrivedText(const dicom::MoveProgress &progress, bool answered, bool past);

private:
    std::shared_ptr<RetrieveProgress> m_progress;
};
