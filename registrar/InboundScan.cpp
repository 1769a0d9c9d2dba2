/*
 * Tracks the regular files of the inbound folder from one look to the next. Each look records
 * every file's size and modification time, and keeps the steady-clock time from which that pair
 * has stayed the same. A DICOM image (DCM) or presentation state (PR) is handed out once it has
 * been unchanged for m_steadyMs, or sooner when arrivedWhole vouches for it. The later queries
 * read what the last completed look recorded.
 */
#include "InboundScan.h"

#include "DicomUid.h"
#include "SteadyClock.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <sys/stat.h>

namespace {

// The text after the last '.', in upper case; a name without '.' whole.
QString kindOf(const QString &name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot < 0 ? name : name.mid(dot + 1)).toUpper();
}

} // namespace

InboundScan::InboundScan(qint64 steadyMs, std::function<qint64()> clockMs)
    : m_steadyMs(steadyMs),
      m_clockMs(SteadyClockOr(std::move(clockMs)))
{
}

std::optional<InboundScan::Sighting> InboundScan::sightingOf(const QString &path)
{
    // lstat: a link is never taken for the file it points to.
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    Sighting s;
    s.size = static_cast<qint64>(st.st_size);
    // Nanoseconds, so two writes within the same second still count as a change.
    s.modifiedNs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

InboundScan::Found InboundScan::Look(const QString &inboundPath, const std::function<bool()> &keepGoing,
                                     const std::function<bool(const QString &name)> &arrivedWhole)
{
    // Links and other entries too: each is told apart by lstat below.
    const QStringList names = QDir(inboundPath).entryList(
        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    QHash<QString, Sighting> seenNow;
    Found found;
    const qint64 nowMs = m_clockMs();
    for (const QString &name : names) {
        // Giving up returns nothing and leaves m_seen as the previous look left it.
        if (keepGoing && !keepGoing())
            return {};
        if (!IsPlainPathComponent(name))
            continue;
        const QString kind = kindOf(name);
        const bool wanted = kind == QLatin1String("DCM") || kind == QLatin1String("PR");
        if (name.startsWith(QLatin1Char('.'))) {
            // The part files of the receiver and our own temporaries end
            // otherwise; a hidden image is someone's mistake.
            if (wanted)
                found.hidden << name;
            continue;
        }
        const QString path = inboundPath + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            if (wanted)
                found.links << name;
            continue;
        }
        auto sighting = sightingOf(path);
        if (!sighting)
            continue;
        // A name first seen now, or one whose size or time differs, restarts its clock; a name
        // first seen is never steady on that look. With m_steadyMs 2000, a file first seen at 0 ms
        // and unchanged at 1000 ms is still waiting, and at 2500 ms it is due.
        const auto previous = m_seen.constFind(name);
        const bool same = previous != m_seen.cend() && previous.value() == *sighting;
        sighting->sinceMs = same ? previous->sinceMs : nowMs;
        seenNow.insert(name, *sighting);
        const bool steady = same && nowMs - sighting->sinceMs >= m_steadyMs;
        if (!steady && !(arrivedWhole && arrivedWhole(name)))
            continue;
        if (kind == QLatin1String("DCM"))
            found.images << name;
        else if (kind == QLatin1String("PR"))
            found.states << name;
    }
    // Names that are gone, hidden or links drop out of m_seen here.
    m_seen = seenNow;
    m_lastLookMs = nowMs;
    return found;
}

qint64 InboundScan::SteadyForMs(const QString &name) const
{
    const auto seen = m_seen.constFind(name);
    // Measured to the last look, not to now.
    return seen == m_seen.cend() ? 0 : m_lastLookMs - seen->sinceMs;
}

std::optional<qint64> InboundScan::UnchangedSinceMs(const QString &name) const
{
    const auto seen = m_seen.constFind(name);
    if (seen == m_seen.cend())
        return std::nullopt;
    return seen->sinceMs;
}

std::optional<std::pair<qint64, qint64>> InboundScan::SeenVersion(const QString &name) const
{
    const auto seen = m_seen.constFind(name);
    if (seen == m_seen.cend())
        return std::nullopt;
    return std::pair{seen->size, seen->modifiedNs};
}

bool InboundScan::IsYoungOrChanged(const QString &path, const QString &name, qint64 youngMs) const
{
    const auto now = sightingOf(path);
    // A file not seen at the last look is compared against an empty sighting.
    if (!now || !(*now == m_seen.value(name)))
        return true;
    // The modification time is wall-clock time, so it is compared with the wall clock and not the
    // steady one; a file modified 800 ms ago is still young when youngMs is 1000.
    const qint64 ageMs = QDateTime::currentMSecsSinceEpoch() - now->modifiedNs / 1000000;
    return ageMs < youngMs;
}
