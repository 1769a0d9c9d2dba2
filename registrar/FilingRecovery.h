#pragma once

#include "ParseMarker.h"
#include "SondrixConfig.h"

class CycleReports;
class DbConnection;
class FolderFlushes;
class ReceivedStates;

// What a stop interrupted, finished or undone from the record of files at
// hand (ParseMarker): at the start, and at each cycle for a filing a fault
// left open. A file being filed is finished completely (preview included)
// when its rows are in, in the store and database it was being filed into,
// else taken back inbound; a file being read alone at two stops in a row is
// set aside.
class FilingRecovery
{
public:
    FilingRecovery(const SondrixConfig &config, DbConnection &db, ParseMarker &marker, ReceivedStates &states,
                   FolderFlushes &flushes, CycleReports &reports);

    // At start-up: the registrar's own temporaries of an earlier run go, and
    // every file on the record is dealt with.
    void RecoverAtStart();
    // The files on record as being filed, finished or undone; one that
    // cannot be stays on record for the next call.
    void SettleOpenFilings();

private:
    void removeOwnTemporaries();
    // Throws AppError.
    void settleFiling(const QString &name, const ParseMarker::Entry &entry);

    const SondrixConfig &m_config;
    DbConnection &m_db;
    ParseMarker &m_marker;
    ReceivedStates &m_states;
    FolderFlushes &m_flushes;
    CycleReports &m_reports;
};
