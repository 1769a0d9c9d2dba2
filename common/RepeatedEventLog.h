#pragma once

#include <QString>

#include <functional>
#include <map>
#include <mutex>

// Error-log lines for events that outside peers can repeat at will (a
// connection closed, an association ended): one line per episode instead of
// one per event. The first event of a kind starts an episode and is written
// at once with its own detail; further events of that kind are counted, with
// the peers they came from, and written as one summary line per period, for
// example "Closed 3214 connections from 10.0.0.5 in the last 60 s: ...". An
// episode ends once a period passes without its kind of event; the next one
// starts a new episode. Safe to call from several threads.
class RepeatedEventLog
{
public:
    // Milliseconds of a steady clock; tests replace it.
    using Clock = std::function<qint64()>;

    explicit RepeatedEventLog(int periodSeconds = 60, Clock clock = {});

    struct Event
    {
        int number;        // the error number and source of its lines
        QString source;
        QString kind;      // events of one kind share an episode
        QString peer;      // who caused it, as a summary names it ("10.0.0.5"); may be empty
        QString line;      // the event's own line, written when it starts an episode
        // The summary of several events: %1 the count, %2 the peers, %3 the
        // seconds since the episode's last line; "%%" is one "%" (see Literal).
        QString summary;
    };
    void report(const Event &event);

    // Writes the summaries that are due and ends quiet episodes; call it
    // regularly (events call it too).
    void tick();
    // Writes what was counted and ends every episode (at the end of the run).
    void flush();

    // `text` as it stands inside a summary (each "%" doubled).
    static QString Literal(QString text) { return text.replace(QLatin1Char('%'), QStringLiteral("%%")); }

    // The peers of a summary, most frequent first (exposed for tests).
    static QString PeerList(const std::map<QString, int> &counts, int others);

private:
    struct Episode
    {
        int number = 0;
        QString source;
        qint64 lastLineMs = 0;    // the episode's last line
        qint64 lastEventMs = 0;
        int counted = 0;          // events since the last line
        QString lastLine;         // the last counted event's own line
        QString summary;
        std::map<QString, int> peers;
        int otherPeers = 0;       // counted beyond the peers kept by name
    };

    void writeSummary(Episode &episode, qint64 now);   // m_mutex held
    void tickLocked(qint64 now);
    qint64 now() const;

    const qint64 m_periodMs;
    Clock m_clock;
    std::mutex m_mutex;
    std::map<QString, Episode> m_episodes;
};
