#pragma once

#include <QSet>
#include <QString>

// What the kernel reports of the inbound folder (inotify): a name renamed
// into the folder arrived whole, since its writer made it under another name
// first, as receivers and careful copiers do. Such a file need not wait to be
// seen twice unchanged; it counts as whole until anything else happens to it
// (written, opened, changed, renamed away). Without inotify nothing counts as
// whole and every file waits for its second sighting.
class InboundWatch
{
public:
    explicit InboundWatch(const QString &folder);
    ~InboundWatch();
    InboundWatch(const InboundWatch &) = delete;
    InboundWatch &operator=(const InboundWatch &) = delete;

    // The descriptor that becomes readable when the folder changes (-1 when
    // the folder is not watched), for an event loop to wait on.
    int Descriptor() const { return m_fd; }
    // Takes in the events that have come; true when a file that may be taken
    // arrived whole (not a hidden name).
    bool Drain();
    // True when `name` was renamed into the folder and nothing happened to it
    // since (as of the last Drain).
    bool ArrivedWhole(const QString &name) const { return m_whole.contains(name); }
    // The registrar renamed a file to `name` itself: that rename proves
    // nothing (its writer may be at work still).
    void RenamedHere(const QString &name) { m_renamedHere.insert(name); }

private:
    int m_fd = -1;
    QSet<QString> m_whole;
    QSet<QString> m_renamedHere;
};
