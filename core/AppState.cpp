/*
 * Holds the workstation's program-wide globals, builds the monitor list lazily on first request,
 * and loads and saves the DICOM identity (LocalAET and LocalPort) in section DICOM of qarvel.ini
 * in the program folder. LoadDicomSettings must run before gLocalAET and gLocalPort are read;
 * until then they keep their start values, empty and 0. ResetAppStateForTesting returns all of
 * this to those start values.
 */
#include "AppState.h"

#include "SiblingWatch.h"
#include "cMonitors.h"
#include "cUser.h"
#include "TextValues.h"

#include <AppError.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <IniFile.h>
#include <ProgramFolder.h>

#include <QDir>

namespace {
std::unique_ptr<cMonitors> &monitorList()
{
    // Kept in a unique_ptr rather than as a plain static so that ResetAppStateForTesting can drop
    // the list and the next gMonitors call builds a fresh one.
    static std::unique_ptr<cMonitors> list;
    return list;
}
}

int gSelectedMonitor = 0;
std::unique_ptr<DbConnection> gUsersConnection;
std::shared_ptr<cUser> gCurrentUser;
std::unique_ptr<DbConnection> gDbConnection;
QString gLocalAET;
qint32 gLocalPort = 0;

cMonitors &gMonitors()
{
    if (!monitorList())
        monitorList() = std::make_unique<cMonitors>();
    return *monitorList();
}

QString QarvelIniPath()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("qarvel.ini"));
}

void LoadDicomSettings()
{
    const QString ini = QarvelIniPath();
    gLocalAET = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QString(), ini);
    const QString port = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QStringLiteral("0705"), ini);
    // Only an AppError from ParseInt32 is caught here; anything else thrown still leaves this
    // function.
    try {
        gLocalPort = ParseInt32(port);
    } catch (const AppError &e) {
        // A damaged value must not stop the options from loading: keep working
        // on the default port and say so in the log.
        gLocalPort = DefaultLocalPort;
        LogError(e.number(),
                 QStringLiteral("LocalPort \"%1\" in qarvel.ini is not a whole number; using %2")
                     .arg(port)
                     .arg(DefaultLocalPort),
                 QStringLiteral("LoadDicomSettings"));
    }
}

bool SaveDicomSettings()
{
    const QString ini = QarvelIniPath();
    try {
        // AET is written first: if this write throws, the port is not written. If the port write
        // throws, the new AET is already in the file, yet false is returned.
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), gLocalAET, ini);
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(gLocalPort),
                                  ini);
        return true;
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("SaveDicomSettings"));
        return false;
    }
}

void ResetAppStateForTesting()
{
    monitorList().reset();
    gSelectedMonitor = 0;
    gUsersConnection.reset();
    gCurrentUser.reset();
    gDbConnection.reset();
    gLocalAET.clear();
    gLocalPort = 0;
    // The sibling watch is cleared too, so each test starts without an earlier one's watch.
    ResetSiblingWatch();
}
