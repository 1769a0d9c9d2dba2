#include "FilingRecovery.h"

#include "AppError.h"
#include "CycleReports.h"
#include "DbConnection.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "PlainInboundNames.h"
#include "StoreFiles.h"
#include "StoreFiling.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {
const QString kCycleSource = QStringLiteral("Timer1_Timer");
} // namespace

FilingRecovery::FilingRecovery(const SondrixConfig &config, DbConnection &db, ParseMarker &marker,
                               ReceivedStates &states, FolderFlushes &flushes, CycleReports &reports)
    : m_config(config), m_db(db), m_marker(marker), m_states(states), m_flushes(flushes), m_reports(reports)
{
}

void FilingRecovery::RecoverAtStart()
{
    removeOwnTemporaries();
    const auto leftover = m_marker.Leftover();
    m_marker.Clear();
    // A file counts against itself only when it was read on its own: of
    // several read side by side, any one may have been hit by an outside kill.
    qsizetype reading = 0;
    for (const ParseMarker::Entry &entry : leftover)
        reading += entry.phase == ParseMarker::Phase::Reading ? 1 : 0;
    for (auto it = leftover.cbegin(); it != leftover.cend(); ++it) {
        const QString name = it.key();
        const ParseMarker::Entry &entry = it.value();
        switch (entry.phase) {
        case ParseMarker::Phase::Reading: {
            // A name that is not plain is made plain before the file is read
            // again.
            if (!IsPlainPathComponent(name) || !QFileInfo::exists(m_config.inboundPath + name))
                break;
            const int crashes = entry.crashes + (reading == 1 ? 1 : 0);
            if (crashes >= 2) {
                LogError(ErrorNumber::FileIo,
                         QStringLiteral("The registrar stopped twice in a row while reading %1 alone; the file is set "
                                        "aside")
                             .arg(name),
                         kCycleSource);
                m_reports.SendToFailed(m_config.inboundPath + name, name, QString());
            } else {
                m_marker.SetSuspect(name, crashes);
            }
            break;
        }
        case ParseMarker::Phase::Filing:
            m_marker.SetFiling(name, entry, ParseMarker::Save::Now);
            break;
        case ParseMarker::Phase::Suspect:
            // Not being read at this stop: no longer a suspect.
            break;
        }
    }
    SettleOpenFilings();
}

void FilingRecovery::removeOwnTemporaries()
{
    // The hidden temporary names this registrar writes through (AtomicFile:
    // ".<name>.<process>-<n>.tmp") of its record and of files it moves into
    // these folders; any other process's writes look different, and this
    // process has written nothing yet.
    static const QRegularExpression own(QStringLiteral("^\\.(.+)\\.([0-9]+)-[0-9]+\\.tmp$"));
    int removed = 0;
    for (const QString &folder : {m_config.inboundPath, m_config.failedPath}) {
        const QDir dir(folder);
        for (const QString &name : dir.entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System)) {
            const QRegularExpressionMatch match = own.match(name);
            if (!match.hasMatch() || match.captured(2).toLongLong() == QCoreApplication::applicationPid())
                continue;
            const QString target = match.captured(1);
            const QString kind = target.section(QLatin1Char('.'), -1).toUpper();
            if (target != ParseMarker::FileName() && kind != QLatin1String("DCM") && kind != QLatin1String("PR"))
                continue;
            if (RunLogged(kCycleSource, [&] { ForceRemoveFile(dir.filePath(name)); }))
                ++removed;
        }
    }
    if (removed > 0)
        LogError(0,
                 removed == 1 ? QStringLiteral("1 temporary file an earlier run left in the inbound folder is removed")
                              : QStringLiteral("%1 temporary files an earlier run left in the inbound folder are removed")
                                    .arg(removed),
                 kCycleSource);
}

void FilingRecovery::SettleOpenFilings()
{
    const QMap<QString, ParseMarker::Entry> entries = m_marker.Current();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (it.value().phase != ParseMarker::Phase::Filing)
            continue;
        try {
            settleFiling(it.key(), it.value());
            m_marker.Remove(it.key());
        } catch (const AppError &error) {
            // Stays on record for the next cycle.
            m_reports.NoteRetry(it.key(), error.number(), error.description());
        }
    }
}

void FilingRecovery::settleFiling(const QString &name, const ParseMarker::Entry &entry)
{
    // Finished or undone in the store and database it was being filed into,
    // which may be another user's than this run's.
    if (!IsValidDicomUid(entry.studyUid) || !IsValidDicomUid(entry.sopUid))
        return;
    const QString databasePath = entry.databasePath.isEmpty() ? m_config.databasePath : entry.databasePath;
    const StorePlace place{entry.storePath.isEmpty() ? m_config.imageStorePath : entry.storePath, entry.studyUid,
                           entry.sopUid};
    DbConnection other;
    DbConnection &db = databasePath == m_config.databasePath ? m_db : other;
    db.SetDatabasePath(databasePath);
    const bool hasRow =
        db.Scalar(QStringLiteral("SELECT ID FROM tblImages WHERE ImageUID = ?"), {entry.sopUid}).has_value();
    // Whatever the record names, the file comes back inbound under a plain name.
    const QString inboundFile = JoinPathComponent(m_config.inboundPath, PlainNameFor(name));
    const bool inbound = QFileInfo::exists(inboundFile);
    // Our own temporary names of the file and its preview, half written at
    // the stop.
    const QDir studyFolder(place.StudyFolder());
    for (const QString &temporary :
         studyFolder.entryList({QLatin1Char('.') + entry.sopUid + QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden))
        ForceRemoveFile(studyFolder.filePath(temporary));
    if (hasRow) {
        // The rows are in: the file is finished completely, preview included.
        const bool previewThere = QFileInfo::exists(place.PreviewFile());
        const StoreResult result = FileIntoStore(inboundFile, place, QImage(), true, m_states, m_flushes);
        const QList<UnremovedSource> unremoved = m_flushes.FlushAll();
        if (result != StoreResult::Missing && (inbound || !previewThere))
            LogError(ErrorNumber::FileIo,
                     QStringLiteral("The registrar stopped while filing %1; it is now filed in %2 with its preview")
                         .arg(name, place.StudyFolder()),
                     kCycleSource);
        // Filed all the same; the inbound file that cannot go is its own trouble.
        for (const UnremovedSource &left : unremoved)
            m_reports.NoteLeftInbound(QFileInfo(left.path).fileName(), place.StudyFolder(), left);
        return;
    }
    // No rows: nothing of the file may stay in the store.
    if (!QFileInfo::exists(place.StoredFile()) && !QFileInfo::exists(place.PreviewFile()))
        return;
    TakeBackInbound(inboundFile, place, m_flushes);
    m_flushes.FlushAllRemovingEverySource();
    LogError(ErrorNumber::FileIo,
             QStringLiteral("The registrar stopped while filing %1 before its rows were in; it is back in the inbound "
                            "folder and is registered again")
                 .arg(name),
             kCycleSource);
}
