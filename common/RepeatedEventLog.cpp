/*
 * Groups repeated error events by kind into episodes, held in one map under one mutex. report()
 * first runs tickLocked, then either opens an episode and logs the event's own line at once, or
 * counts the event and its peer into the existing episode. tickLocked, run by report() and tick(),
 * writes a summary once a period has passed since an episode's last line. It also drops episodes
 * that counted nothing for a period. flush() writes whatever is counted and empties the map.
 */
#include "RepeatedEventLog.h"

#include "ErrorLog.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Kinds with an episode at once; events of further kinds share one more.
constexpr size_t kMaxEpisodes = 64;
// The map key for kinds beyond the 64 that have episodes; their events share one episode with a
// generic summary, so the map holds at most 65 entries.
const QString kOtherKinds = QStringLiteral("\x01other kinds");
// Peers counted by name in one episode, and named in a summary.
constexpr size_t kMaxPeersKept = 32;
constexpr int kPeersNamed = 5;

} // namespace

RepeatedEventLog::RepeatedEventLog(int periodSeconds, Clock clock)
    : m_periodMs(qint64(periodSeconds) * 1000), m_clock(std::move(clock))
{
}

qint64 RepeatedEventLog::now() const
{
    if (m_clock)
        return m_clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void RepeatedEventLog::report(const Event &event)
{
    // Due summaries are written before this event is counted, so the event starts the next period
    // rather than joining one already over.
    const qint64 t = now();
    std::lock_guard lock(m_mutex);
    tickLocked(t);
    QString kind = event.kind;
    QString summary = event.summary;
    if (!m_episodes.count(kind) && m_episodes.size() >= kMaxEpisodes) {
        kind = kOtherKinds;
        summary = QStringLiteral("%1 more events of other kinds from %2 in the last %3 s");
    }
    auto found = m_episodes.find(kind);
    // A new episode logs the event at once with counted left at 0, so if no further event comes
    // within a period, tickLocked drops it without a summary.
    if (found == m_episodes.end()) {
        Episode episode;
        episode.lastLineMs = episode.lastEventMs = t;
        episode.summary = summary;
        episode.number = event.number;
        episode.source = event.source;
        m_episodes.emplace(kind, std::move(episode));
        LogError(event.number, event.line, event.source);
        return;
    }
    Episode &episode = found->second;
    episode.lastEventMs = t;
    ++episode.counted;
    episode.lastLine = event.line;
    episode.summary = summary;
    // A peer already named, or a new one while fewer than 32 are named, gets its own count; the
    // 33rd distinct peer onwards only adds to otherPeers.
    if (episode.peers.count(event.peer) || episode.peers.size() < kMaxPeersKept)
        ++episode.peers[event.peer];
    else
        ++episode.otherPeers;
}

void RepeatedEventLog::tick()
{
    const qint64 t = now();
    std::lock_guard lock(m_mutex);
    tickLocked(t);
}

void RepeatedEventLog::tickLocked(qint64 t)
{
    // With a 60 s period and events at 0, 10 and 20 s, a tick at 60 s writes a summary of 2 and
    // keeps the episode (its last event was 40 s ago); a tick at 80 s ends it.
    for (auto it = m_episodes.begin(); it != m_episodes.end();) {
        Episode &episode = it->second;
        if (episode.counted > 0 && t - episode.lastLineMs >= m_periodMs)
            writeSummary(episode, t);
        if (episode.counted == 0 && t - episode.lastEventMs >= m_periodMs)
            it = m_episodes.erase(it);
        else
            ++it;
    }
}

void RepeatedEventLog::flush()
{
    const qint64 t = now();
    std::lock_guard lock(m_mutex);
    for (auto &[kind, episode] : m_episodes)
        if (episode.counted > 0)
            writeSummary(episode, t);
    m_episodes.clear();
}

void RepeatedEventLog::writeSummary(Episode &episode, qint64 t)
{
    if (episode.counted == 1) {
        // One event reads best in its own words.
        LogError(episode.number, episode.lastLine, episode.source);
    } else {
        // Seconds since the last line, rounded to the nearest and at least 1: 60 400 ms gives 60,
        // and 200 ms gives 1.
        const qint64 seconds = std::max<qint64>(1, (t - episode.lastLineMs + 500) / 1000);
        const QString values[3] = {QString::number(episode.counted), PeerList(episode.peers, episode.otherPeers),
                                   QString::number(seconds)};
        // One pass, so a "%" among the values stays as it is.
        const QString &format = episode.summary;
        QString text;
        // %1, %2 and %3 take the count, the peer list and the seconds; "%%" gives "%"; any other
        // "%" is copied. Inserted values are not scanned again, so a peer named "a%1" stays as
        // written.
        for (qsizetype i = 0; i < format.size(); ++i) {
            const QChar next = i + 1 < format.size() ? format[i + 1] : QChar();
            if (format[i] == QLatin1Char('%') && next >= QLatin1Char('1') && next <= QLatin1Char('3')) {
                text += values[next.unicode() - '1'];
                ++i;
            } else if (format[i] == QLatin1Char('%') && next == QLatin1Char('%')) {
                text += QLatin1Char('%');
                ++i;
            } else {
                text += format[i];
            }
        }
        LogError(episode.number, text, episode.source);
    }
    // The episode stays open, with a new period starting at t and no counted events or peers.
    episode.counted = 0;
    episode.peers.clear();
    episode.otherPeers = 0;
    episode.lastLine.clear();
    episode.lastLineMs = t;
}

// Empty peer names join the others. Peers sort by count, most first, with ties in name order; the
// first five are named as "name (count)" and the rest join the others. One peer and no others
// gives the bare name; {a: 3, b: 5} gives "b (5) and a (3)".
QString RepeatedEventLog::PeerList(const std::map<QString, int> &counts, int others)
{
    std::vector<std::pair<QString, int>> peers;
    for (const auto &[peer, count] : counts) {
        if (peer.isEmpty())
            others += count;
        else
            peers.emplace_back(peer, count);
    }
    std::stable_sort(peers.begin(), peers.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    if (peers.size() == 1 && others == 0)
        return peers.front().first;
    QStringList named;
    for (size_t i = 0; i < peers.size(); ++i) {
        if (int(i) < kPeersNamed)
            named << QStringLiteral("%1 (%2)").arg(peers[i].first).arg(peers[i].second);
        else
            others += peers[i].second;
    }
    if (others > 0)
        named << QStringLiteral("others (%1)").arg(others);
    if (named.size() == 1)
        return named.front();
    const QString last = named.takeLast();
    return named.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}
