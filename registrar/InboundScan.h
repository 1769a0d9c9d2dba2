#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

// A look at the inbound folder. A file is taken only when it is seen again
// with the same size and modification time, some time apart (most files
// arrive without any other sign of being complete), or at once when its
// arrival proves it whole (see InboundWatch); hidden (dot) names are never
// taken: they are the temporary names of writers and our own (those with an
// image or state name are reported, to be told once); nor are names
// that are not plain (see PlainInboundNames). A symbolic
// link with an image or state name is never followed: it is reported for
// setting aside.
class InboundScan
{
public:
    // A file seen again unchanged counts only once it has been seen so for
    // at least `steadyMs` by `clockMs` (a steady clock in milliseconds; the
    // system's when none is given).
    explicit InboundScan(qint64 steadyMs = 0, std::function<qint64()> clockMs = {});

    struct Found
    {
        QStringList images;   // "*.dcm", unchanged since the last look
        QStringList states;   // "*.pr", unchanged since the last look
        QStringList links;    // symbolic links with such names
        QStringList hidden;   // hidden names with such a kind (".x.dcm")
    };

    // `keepGoing` is called between entries; false ends the look early (with
    // nothing found). `arrivedWhole`, when given, names the files that may be
    // taken at their first sighting.
    Found Look(const QString &inboundPath, const std::function<bool()> &keepGoing,
               const std::function<bool(const QString &name)> &arrivedWhole = {});

    // True when the file changed since the last look or is younger than
    // `youngMs` by its modification time.
    bool IsYoungOrChanged(const QString &path, const QString &name, qint64 youngMs) const;
    // How long the file has been seen unchanged, as of the last look (0 for
    // one first seen then, or not seen).
    qint64 SteadyForMs(const QString &name) const;
    // When the file was first seen as it was at the last look (steady
    // clock); none for a file not seen then. Changes whenever the file does.
    std::optional<qint64> UnchangedSinceMs(const QString &name) const;
    // The size and modification time (in ns) the file had at the last look;
    // none for a file not seen then.
    std::optional<std::pair<qint64, qint64>> SeenVersion(const QString &name) const;
    // Names seen at the last look.
    bool WasSeen(const QString &name) const { return m_seen.contains(name); }

private:
    struct Sighting
    {
        qint64 size = -1;
        qint64 modifiedNs = 0;
        qint64 sinceMs = 0;   // first seen with this size and time (steady clock)
        bool operator==(const Sighting &o) const { return size == o.size && modifiedNs == o.modifiedNs; }
    };
    static std::optional<Sighting> sightingOf(const QString &path);

    qint64 m_steadyMs;
    std::function<qint64()> m_clockMs;
    QHash<QString, Sighting> m_seen;   // inbound name -> size and time when last seen
    qint64 m_lastLookMs = 0;
};
