#pragma once

#include <QString>

#include <memory>

class cMonitors;
class cUser;
class DbConnection;

// Program-wide state of the workstation, one instance each for the whole run.

// The monitor list, made (and enumerated) on first use and not refreshed.
cMonitors &gMonitors();
// 1-based index of the monitor that takes the viewer; 0 until start-up chose.
extern int gSelectedMonitor;
// Connection to database/users.mdb, made when the login window loads; whoever
// uses it opens it when it is closed.
extern std::unique_ptr<DbConnection> gUsersConnection;
// The logged-in user; made at login, released at log-off.
extern std::shared_ptr<cUser> gCurrentUser;
// Connection to the user's study database, made anew at each login, not opened.
extern std::unique_ptr<DbConnection> gDbConnection;
// The workstation's own DICOM application entity title and port.
extern QString gLocalAET;
extern qint32 gLocalPort;

// "<program folder>/qarvel.ini".
QString QarvelIniPath();
// The default of LocalPort when the file has none (or one that is no number).
constexpr qint32 DefaultLocalPort = 705;

// gLocalAET and gLocalPort from section DICOM of qarvel.ini (defaults: empty
// and 0705). A LocalPort that is not a whole number is logged and the default
// is used.
void LoadDicomSettings();
// Writes LocalAET, then LocalPort (decimal) into section DICOM; a failed write
// is logged and gives false.
bool SaveDicomSettings();

// Drops everything above (tests start from a clean program state).
void ResetAppStateForTesting();
