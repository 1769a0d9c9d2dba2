#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class DbConnection;

// The users database (database/users.mdb): accounts, viewer preferences,
// window presets, SMPTE acknowledgements, remote DICOM nodes and printer
// settings. Every statement the workstation runs against it is one function
// here; every value is a bound parameter. Failures throw AppError.

constexpr int UsersSchemaVersion = 1;

// The schema, ending with PRAGMA user_version.
QString UsersDatabaseDdl();
// Creates a new, empty users database at `path` (an existing file is an error).
void CreateUsersDatabase(const QString &path);
// Creates the database the program folder is delivered with: the schema and
// the account "admin" (no password: it cannot log in until one is set) with
// its preferences row and the standard MG presets.
void CreateUsersDatabaseTemplate(const QString &path);

// The six MG presets every new user gets ("width,level").
QStringList DefaultMgPresets();

struct UserNames
{
    QString UserName;
    QString FamilyName;
    QString GivenName;
    QString MiddleName;
    QString UserNamePrefix;
    QString UserNameSuffix;
};

struct UserRecord
{
    qint32 ID = 0;
    UserNames Names;                       // a NULL column reads as empty
    std::optional<QString> UserPassword;   // NULL when no password was ever set
};

struct ViewingRecord
{
    qint16 ScreenAnnotationsCat = 0;
    qint32 ScreenAnnotations = 0;
    qint16 DarkAnnotationsCat = 0;
    qint32 DarkAnnotations = 0;
    qint16 PrintAnnotationsCat = 0;
    qint32 PrintAnnotations = 0;
    qint16 MagnifierSize = 0;
    qint16 DefaultWindowing = 0;
    bool Rulers = false;
    bool operator==(const ViewingRecord &) const = default;
};

struct PresetRecord
{
    QString Modality;
    QStringList WindowLevels;   // wl_func_1 .. wl_func_6, a NULL one as empty text
};

struct RemoteRecord
{
    qint32 ID = 0;
    QString Alias;
    QString RemoteHost;
    qint32 RemotePort = 0;
    QString RemoteAET;
    qint32 RemoteType = -1;   // 0 storage, 1 query/retrieve, 2 printer, -1 none chosen
};

struct PrinterSettingsRecord
{
    qint32 tblRemoteID = 0;
    qint32 f_medium_type = 0;
    qint32 f_filmsize_id = 0;
    qint32 f_filmorientation = 0;
    qint32 f_mag_type = 0;
    qint32 f_smooth_type = 0;
    qint32 f_trim = 0;
    qint32 f_prio = 0;
    qint32 f_img_dens = 0;
    qint32 f_destination = 0;
    std::optional<QString> f_config_info;
    qint32 f_isdefault = 0;   // readers take the absolute value: -1 and 1 both mean yes
};

// tblUsers
std::optional<UserRecord> SelectUserByName(DbConnection &db, const QString &userName);   // exact name
QList<UserRecord> SelectUsersOrderByName(DbConnection &db);
void UpdateUserPassword(DbConnection &db, qint32 userId, const QString &digest);
void DeleteUser(DbConnection &db, qint32 userId);
qint32 InsertUser(DbConnection &db, const UserNames &names);                 // the new ID
void UpdateUserNames(DbConnection &db, qint32 userId, const UserNames &names);
std::optional<qint32> SelectUserIdByName(DbConnection &db, const QString &userName);
// A new user with its preferences row and the MG presets, in one transaction.
qint32 AddUserWithDefaults(DbConnection &db, const UserNames &names);

// tblViewing
void InsertViewing(DbConnection &db, qint32 userId);
// Makes the user's row with the table's defaults when it has none.
void EnsureViewingRow(DbConnection &db, qint32 userId);
std::optional<ViewingRecord> SelectViewing(DbConnection &db, qint32 userId);
// Throws when the user has no row (a row is updated, never added).
void UpdateViewing(DbConnection &db, qint32 userId, const ViewingRecord &values);
// Updates the user's row, or adds it when the user has none.
void SaveViewing(DbConnection &db, qint32 userId, const ViewingRecord &values);

// tblPresets
void InsertPresets(DbConnection &db, qint32 userId, const QString &modality, const QStringList &windowLevels);
QList<PresetRecord> SelectPresets(DbConnection &db, qint32 userId);

// tblSMPTE
void InsertSmpte(DbConnection &db, qint32 userId, bool okApplied, const QDateTime &when);
// OK_Applied of the first acknowledgement with OK_Applied set on `day`;
// nullopt when there is none.
std::optional<bool> SelectSmpteOfDay(DbConnection &db, qint32 userId, const QDate &day);

// tblRemote
QList<RemoteRecord> SelectRemotesOrderByAlias(DbConnection &db);
qint32 InsertRemote(DbConnection &db, const RemoteRecord &node);             // the new ID
std::optional<qint32> SelectRemoteIdByAlias(DbConnection &db, const QString &alias);
void DeleteRemote(DbConnection &db, qint32 remoteId);
// A node with its tblPrinters row (made for every type), in one transaction;
// the new ID.
qint32 AddRemoteNode(DbConnection &db, const RemoteRecord &node);
// A node and, for a printer node, its tblPrinters row, in one transaction.
void DeleteRemoteNode(DbConnection &db, qint32 remoteId, bool isPrinter);
QList<RemoteRecord> SelectQueryRetrieveNodes(DbConnection &db);             // type 1, by alias; ID not read

// tblPrinters
void InsertPrinterRow(DbConnection &db, qint32 remoteId);
// Makes the node's row with the table's defaults when it has none.
void EnsurePrinterRow(DbConnection &db, qint32 remoteId);
void DeletePrinterRows(DbConnection &db, qint32 remoteId);
QList<PrinterSettingsRecord> SelectPrinterSettings(DbConnection &db);        // by tblRemoteID
void ClearDefaultPrinterFlags(DbConnection &db);
// Throws when the node has no row.
void UpdatePrinterSettings(DbConnection &db, const PrinterSettingsRecord &settings);
