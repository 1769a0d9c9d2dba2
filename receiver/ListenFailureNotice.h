#pragma once

#include <QString>

// A receiver that cannot listen is started again and again by the
// workstation; its log tells each failure once per episode. A small note
// beside the log remembers the failure told last: the same failure is told
// again only after a day, and an episode ends when the receiver listens.
class ListenFailureNotice
{
public:
    explicit ListenFailureNotice(const QString &notePath) : m_notePath(notePath) {}

    // True when `failure` is to be logged now; remembers it as told.
    bool shouldTell(const QString &failure);
    // The receiver listens: the next failure is told at once.
    void listening();

    // The note beside haldune's error log.
    static QString DefaultNotePath();

private:
    QString m_notePath;
};
