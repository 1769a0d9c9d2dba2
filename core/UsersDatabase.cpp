/*
 * Wraps every statement run against the users database in one free function, each binding its
 * values as parameters through DbConnection. Readers turn result rows into the header's record
 * structs with small helpers that map a NULL column to empty text, 0 or a column-specific default.
 * Writers that change a single existing row check the affected count and throw AppError when
 * nothing matched. Functions that touch two tables (AddUserWithDefaults, SaveViewing,
 * AddRemoteNode, DeleteRemoteNode) open a DbTransaction on the caller's connection and commit only
 * after every step has run. Callers pass a connection; only the two Create functions open and
 * close their own.
 */
#include "UsersDatabase.h"

#include <AppError.h>
#include <DbConnection.h>

#include <QFileInfo>

namespace {

// Reads a text column, giving empty text for NULL, for record fields that are plain QStrings
// rather than optionals.
QString text(const DbResult &row, const QString &column)
{
    return row.Text(column).value_or(QString());
}

// Reads an integer column with NULL as 0; the static_cast keeps only the low 32 bits of a wider
// stored value.
qint32 int32(const DbResult &row, const QString &column)
{
    return static_cast<qint32>(row.Integer(column).value_or(0));
}

// Same as int32 but narrowed to 16 bits, for the tblViewing category, magnifier and windowing
// columns held as qint16.
qint16 int16(const DbResult &row, const QString &column)
{
    return static_cast<qint16>(row.Integer(column).value_or(0));
}

// Builds a UserRecord from the current row; callers check EndOfData before calling it.
UserRecord readUser(const DbResult &row)
{
    UserRecord user;
    user.ID = int32(row, QStringLiteral("ID"));
    user.Names.UserName = text(row, QStringLiteral("UserName"));
    user.Names.FamilyName = text(row, QStringLiteral("FamilyName"));
    user.Names.GivenName = text(row, QStringLiteral("GivenName"));
    user.Names.MiddleName = text(row, QStringLiteral("MiddleName"));
    user.Names.UserNamePrefix = text(row, QStringLiteral("UserNamePrefix"));
    user.Names.UserNameSuffix = text(row, QStringLiteral("UserNameSuffix"));
    // Read without text() so the optional survives: a NULL password (never set) stays distinct
    // from a stored empty digest.
    user.UserPassword = row.Text(QStringLiteral("UserPassword"));
    return user;
}

// withId is false for result sets that do not select the ID column; the record's ID then keeps its
// default 0.
RemoteRecord readRemote(const DbResult &row, bool withId)
{
    RemoteRecord node;
    if (withId)
        node.ID = int32(row, QStringLiteral("ID"));
    node.Alias = text(row, QStringLiteral("Alias"));
    node.RemoteHost = text(row, QStringLiteral("RemoteHost"));
    node.RemotePort = int32(row, QStringLiteral("RemotePort"));
    node.RemoteAET = text(row, QStringLiteral("RemoteAET"));
    // NULL falls back to -1, the same value as the column default, which stands for no type
    // chosen.
    node.RemoteType = static_cast<qint32>(row.Integer(QStringLiteral("RemoteType")).value_or(-1));
    return node;
}

// Orders the six name fields as both the INSERT and the UPDATE in this file list their columns;
// UpdateUserNames appends the ID after them for its WHERE clause.
QVariantList nameParams(const UserNames &names)
{
    return {names.UserName, names.FamilyName, names.GivenName, names.MiddleName, names.UserNamePrefix,
            names.UserNameSuffix};
}

} // namespace

QString UsersDatabaseDdl()
{
    // IDs are never reused (AUTOINCREMENT): a new user must not inherit the
    // preferences, presets or acknowledgements a removed user left behind.
    // There are no foreign keys on purpose: removing a user or a node removes
    // only its own row.
    return QStringLiteral(R"SQL(
CREATE TABLE tblUsers (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  UserName TEXT NOT NULL UNIQUE,
  UserPassword TEXT,
  FamilyName TEXT,
  GivenName TEXT,
  MiddleName TEXT,
  UserNamePrefix TEXT,
  UserNameSuffix TEXT
);
CREATE TABLE tblViewing (
  KeyUserID INTEGER NOT NULL UNIQUE,
  ScreenAnnotationsCat INTEGER NOT NULL DEFAULT 0,
  ScreenAnnotations INTEGER NOT NULL DEFAULT 0,
  DarkAnnotationsCat INTEGER NOT NULL DEFAULT 2,
  DarkAnnotations INTEGER NOT NULL DEFAULT 0,
  PrintAnnotationsCat INTEGER NOT NULL DEFAULT 4,
  PrintAnnotations INTEGER NOT NULL DEFAULT 0,
  MagnifierSize INTEGER NOT NULL DEFAULT 1,
  DefaultWindowing INTEGER NOT NULL DEFAULT 2,
  Rulers INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE tblPresets (
  KeyUserID INTEGER NOT NULL,
  Modality TEXT NOT NULL,
  wl_func_1 TEXT,
  wl_func_2 TEXT,
  wl_func_3 TEXT,
  wl_func_4 TEXT,
  wl_func_5 TEXT,
  wl_func_6 TEXT,
  UNIQUE (KeyUserID, Modality COLLATE NOCASE)
);
CREATE TABLE tblSMPTE (
  UserID INTEGER NOT NULL,
  OK_Applied INTEGER NOT NULL DEFAULT 0,
  Logon_DT TEXT NOT NULL DEFAULT '1899-12-30 00:00:00'
);
CREATE INDEX idxSMPTEUserDate ON tblSMPTE (UserID, Logon_DT);
CREATE TABLE tblRemote (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Alias TEXT,
  RemoteHost TEXT,
  RemotePort INTEGER NOT NULL DEFAULT 0,
  RemoteAET TEXT,
  RemoteType INTEGER NOT NULL DEFAULT -1
);
CREATE TABLE tblPrinters (
  tblRemoteID INTEGER NOT NULL UNIQUE,
  f_medium_type INTEGER NOT NULL DEFAULT 2,
  f_filmsize_id INTEGER NOT NULL DEFAULT 0,
  f_filmorientation INTEGER NOT NULL DEFAULT 0,
  f_mag_type INTEGER NOT NULL DEFAULT 0,
  f_smooth_type INTEGER NOT NULL DEFAULT 0,
  f_trim INTEGER NOT NULL DEFAULT 1,
  f_prio INTEGER NOT NULL DEFAULT 1,
  f_img_dens INTEGER NOT NULL DEFAULT 0,
  f_destination INTEGER NOT NULL DEFAULT 1,
  f_config_info TEXT,
  f_isdefault INTEGER NOT NULL DEFAULT 0
);
PRAGMA user_version = )SQL") + QString::number(UsersSchemaVersion);
}

void CreateUsersDatabase(const QString &path)
{
    // Checked before opening, so OpenOrCreate is only reached for a path with no file and the
    // CREATE TABLE statements never run over an existing database.
    if (QFileInfo::exists(path))
        throw AppError(ErrorNumber::FileExists, QStringLiteral("%1 exists already").arg(path));
    DbConnection db;
    db.SetDatabasePath(path);
    db.OpenOrCreate();
    // The whole schema script runs inside one transaction, committed only after the script has
    // executed.
    DbTransaction transaction(db);
    db.ExecuteScript(UsersDatabaseDdl());
    transaction.Commit();
    db.Close();
}

void CreateUsersDatabaseTemplate(const QString &path)
{
    CreateUsersDatabase(path);
    DbConnection db;
    db.SetDatabasePath(path);
    // Open rather than OpenOrCreate, because CreateUsersDatabase has just made the file and closed
    // its own connection.
    db.Open();
    UserNames admin;
    admin.UserName = QStringLiteral("admin");
    admin.FamilyName = QStringLiteral("Administrator");
    // Only names are bound by InsertUser, so the admin's UserPassword column stays NULL; its
    // viewing row and MG presets are added in the same transaction.
    AddUserWithDefaults(db, admin);
    db.Close();
}

// Six entries to match the six wl_func columns; InsertPresets writes them in this order to
// wl_func_1 through wl_func_6.
QStringList DefaultMgPresets()
{
    return {QStringLiteral("1500,1500"), QStringLiteral("2300,450"), QStringLiteral("2300,500"),
            QStringLiteral("2300,650"), QStringLiteral("2300,700"), QStringLiteral("2300,800")};
}

std::optional<UserRecord> SelectUserByName(DbConnection &db, const QString &userName)
{
    DbResult row = db.Execute(QStringLiteral("SELECT * FROM tblUsers WHERE UserName = ?"), {userName});
    // UserName is UNIQUE, so at most one row matches; no row gives nullopt.
    if (row.EndOfData())
        return std::nullopt;
    return readUser(row);
}

QList<UserRecord> SelectUsersOrderByName(DbConnection &db)
{
    QList<UserRecord> users;
    // Steps with MoveNext until EndOfData; an empty table gives an empty list.
    for (DbResult row = db.Execute(QStringLiteral("SELECT * FROM tblUsers ORDER BY UserName")); !row.EndOfData();
         row.MoveNext())
        users.append(readUser(row));
    return users;
}

// The digest is stored exactly as given; an ID with no row updates nothing and raises no error.
void UpdateUserPassword(DbConnection &db, qint32 userId, const QString &digest)
{
    db.ExecuteNonQuery(QStringLiteral("UPDATE tblUsers SET UserPassword = ? WHERE ID = ?"), {digest, userId});
}

// Removes only the tblUsers row; the user's tblViewing, tblPresets and tblSMPTE rows stay, and
// AUTOINCREMENT keeps the ID from going to a later user.
void DeleteUser(DbConnection &db, qint32 userId)
{
    db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblUsers WHERE ID = ?"), {userId});
}

// Returns the ID db.Insert reports for the new row, narrowed to qint32; a UserName already present
// is rejected by the UNIQUE constraint.
qint32 InsertUser(DbConnection &db, const UserNames &names)
{
    return static_cast<qint32>(db.Insert(
        QStringLiteral("INSERT INTO tblUsers (UserName, FamilyName, GivenName, MiddleName, UserNamePrefix, "
                       "UserNameSuffix) VALUES (?, ?, ?, ?, ?, ?)"),
        nameParams(names)));
}

void UpdateUserNames(DbConnection &db, qint32 userId, const UserNames &names)
{
    QVariantList params = nameParams(names);
    params.append(userId);
    // Zero changed rows means no row has this ID, which is raised as an error rather than ignored.
    if (db.ExecuteNonQuery(QStringLiteral("UPDATE tblUsers SET UserName = ?, FamilyName = ?, GivenName = ?, "
                                          "MiddleName = ?, UserNamePrefix = ?, UserNameSuffix = ? WHERE ID = ?"),
                           params) == 0)
        throw AppError(ErrorNumber::Database, QStringLiteral("No user with ID %1").arg(userId));
}

// An empty optional from Scalar means no user has this name.
std::optional<qint32> SelectUserIdByName(DbConnection &db, const QString &userName)
{
    const auto id = db.Scalar(QStringLiteral("SELECT ID FROM tblUsers WHERE UserName = ?"), {userName});
    if (!id)
        return std::nullopt;
    return id->toInt();
}

// The user row must be inserted first because its new ID keys the viewing and preset rows; all
// three are committed by the single Commit after the last insert.
qint32 AddUserWithDefaults(DbConnection &db, const UserNames &names)
{
    DbTransaction transaction(db);
    const qint32 id = InsertUser(db, names);
    InsertViewing(db, id);
    InsertPresets(db, id, QStringLiteral("MG"), DefaultMgPresets());
    transaction.Commit();
    return id;
}

// Only KeyUserID is given, so every other column takes its DEFAULT; a second row for the same user
// is rejected by the UNIQUE constraint on KeyUserID.
void InsertViewing(DbConnection &db, qint32 userId)
{
    db.Insert(QStringLiteral("INSERT INTO tblViewing (KeyUserID) VALUES (?)"), {userId});
}

// INSERT OR IGNORE relies on the UNIQUE KeyUserID: an existing row is left unchanged, otherwise a
// row with the column defaults is added.
void EnsureViewingRow(DbConnection &db, qint32 userId)
{
    db.ExecuteNonQuery(QStringLiteral("INSERT OR IGNORE INTO tblViewing (KeyUserID) VALUES (?)"), {userId});
}

std::optional<ViewingRecord> SelectViewing(DbConnection &db, qint32 userId)
{
    DbResult row = db.Execute(QStringLiteral("SELECT * FROM tblViewing WHERE KeyUserID = ?"), {userId});
    if (row.EndOfData())
        return std::nullopt;
    ViewingRecord v;
    v.ScreenAnnotationsCat = int16(row, QStringLiteral("ScreenAnnotationsCat"));
    v.ScreenAnnotations = int32(row, QStringLiteral("ScreenAnnotations"));
    v.DarkAnnotationsCat = int16(row, QStringLiteral("DarkAnnotationsCat"));
    v.DarkAnnotations = int32(row, QStringLiteral("DarkAnnotations"));
    v.PrintAnnotationsCat = int16(row, QStringLiteral("PrintAnnotationsCat"));
    v.PrintAnnotations = int32(row, QStringLiteral("PrintAnnotations"));
    v.MagnifierSize = int16(row, QStringLiteral("MagnifierSize"));
    v.DefaultWindowing = int16(row, QStringLiteral("DefaultWindowing"));
    // Rulers is written as 1 or 0 by UpdateViewing and read back as a bool, NULL as false.
    v.Rulers = row.Bool(QStringLiteral("Rulers")).value_or(false);
    return v;
}

// Binds the values in the order of the SET list with the user ID last for WHERE; Rulers is bound
// as 1 or 0.
void UpdateViewing(DbConnection &db, qint32 userId, const ViewingRecord &v)
{
    const int changed = db.ExecuteNonQuery(
        QStringLiteral("UPDATE tblViewing SET ScreenAnnotationsCat = ?, ScreenAnnotations = ?, "
                       "DarkAnnotationsCat = ?, DarkAnnotations = ?, PrintAnnotationsCat = ?, PrintAnnotations = ?, "
                       "MagnifierSize = ?, DefaultWindowing = ?, Rulers = ? WHERE KeyUserID = ?"),
        {v.ScreenAnnotationsCat, v.ScreenAnnotations, v.DarkAnnotationsCat, v.DarkAnnotations,
         v.PrintAnnotationsCat, v.PrintAnnotations, v.MagnifierSize, v.DefaultWindowing, v.Rulers ? 1 : 0,
         userId});
    // No row was updated, so the user has none; SaveViewing avoids this by calling
    // EnsureViewingRow first.
    if (changed == 0)
        throw AppError(ErrorNumber::Database, QStringLiteral("No viewing preferences for user %1").arg(userId));
}

// EnsureViewingRow must run before UpdateViewing, which would otherwise throw for a user without a
// row; both run in one transaction.
void SaveViewing(DbConnection &db, qint32 userId, const ViewingRecord &values)
{
    DbTransaction transaction(db);
    EnsureViewingRow(db, userId);
    UpdateViewing(db, userId, values);
    transaction.Commit();
}

void InsertPresets(DbConnection &db, qint32 userId, const QString &modality, const QStringList &windowLevels)
{
    QVariantList params{userId, modality};
    // Always binds exactly six window values: missing entries become NULL and entries past the
    // sixth are ignored, so a two-item list fills wl_func_1 and wl_func_2 and leaves wl_func_3 to
    // wl_func_6 NULL.
    for (int n = 0; n < 6; ++n)
        params.append(n < windowLevels.size() ? QVariant(windowLevels.at(n)) : QVariant());
    // A second set for the same user and modality, compared without case ("mg" against "MG"), is
    // rejected by the UNIQUE constraint.
    db.Insert(QStringLiteral("INSERT INTO tblPresets (KeyUserID, Modality, wl_func_1, wl_func_2, wl_func_3, "
                             "wl_func_4, wl_func_5, wl_func_6) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
              params);
}

QList<PresetRecord> SelectPresets(DbConnection &db, qint32 userId)
{
    QList<PresetRecord> presets;
    // ORDER BY rowid returns a user's presets in the order they were inserted.
    for (DbResult row = db.Execute(QStringLiteral("SELECT * FROM tblPresets WHERE KeyUserID = ? ORDER BY rowid"),
                                   {userId});
         !row.EndOfData(); row.MoveNext()) {
        PresetRecord preset;
        preset.Modality = text(row, QStringLiteral("Modality"));
        // Always six entries per preset, NULL columns as empty text, so WindowLevels.size() is 6
        // even for a partly filled row.
        for (int n = 1; n <= 6; ++n)
            preset.WindowLevels.append(text(row, QStringLiteral("wl_func_") + QString::number(n)));
        presets.append(preset);
    }
    return presets;
}

void InsertSmpte(DbConnection &db, qint32 userId, bool okApplied, const QDateTime &when)
{
    // The flag is stored as 1 or 0 and the time as text through ToDbDateTime, the same conversion
    // SelectSmpteOfDay uses for its range bounds.
    db.Insert(QStringLiteral("INSERT INTO tblSMPTE (UserID, OK_Applied, Logon_DT) VALUES (?, ?, ?)"),
              {userId, okApplied ? 1 : 0, ToDbDateTime(when)});
}

std::optional<bool> SelectSmpteOfDay(DbConnection &db, qint32 userId, const QDate &day)
{
    // The range runs from 00:00:00 to 23:59:59 of the day, both ends included by BETWEEN, and only
    // rows with OK_Applied = 1 qualify.
    DbResult row = db.Execute(QStringLiteral("SELECT * FROM tblSMPTE WHERE UserID = ? AND OK_Applied = 1 "
                                             "AND Logon_DT BETWEEN ? AND ?"),
                              {userId, ToDbDateTime(day, QTime(0, 0, 0)), ToDbDateTime(day, QTime(23, 59, 59))});
    if (row.EndOfData())
        return std::nullopt;
    // Because the query keeps only OK_Applied = 1 rows, a found row reads as true; nullopt means
    // no such acknowledgement on that day.
    return row.Bool(QStringLiteral("OK_Applied")).value_or(false);
}

QList<RemoteRecord> SelectRemotesOrderByAlias(DbConnection &db)
{
    QList<RemoteRecord> nodes;
    for (DbResult row = db.Execute(QStringLiteral("SELECT * FROM tblRemote ORDER BY Alias")); !row.EndOfData();
         row.MoveNext())
        nodes.append(readRemote(row, true));
    return nodes;
}

// The record's ID is not bound; AUTOINCREMENT assigns a new one, which is returned narrowed to
// qint32.
qint32 InsertRemote(DbConnection &db, const RemoteRecord &node)
{
    return static_cast<qint32>(db.Insert(
        QStringLiteral("INSERT INTO tblRemote (Alias, RemoteHost, RemotePort, RemoteAET, RemoteType) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {node.Alias, node.RemoteHost, node.RemotePort, node.RemoteAET, node.RemoteType}));
}

// An empty optional from Scalar means no node has this alias.
std::optional<qint32> SelectRemoteIdByAlias(DbConnection &db, const QString &alias)
{
    const auto id = db.Scalar(QStringLiteral("SELECT ID, Alias FROM tblRemote WHERE Alias = ?"), {alias});
    if (!id)
        return std::nullopt;
    return id->toInt();
}

void DeleteRemote(DbConnection &db, qint32 remoteId)
{
    db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblRemote WHERE ID = ?"), {remoteId});
}

qint32 AddRemoteNode(DbConnection &db, const RemoteRecord &node)
{
    DbTransaction transaction(db);
    const qint32 id = InsertRemote(db, node);
    // Every node gets a printer settings row with the column defaults, whatever its RemoteType;
    // the row is keyed by the new node's ID, so the tblRemote insert must come first.
    InsertPrinterRow(db, id);
    transaction.Commit();
    return id;
}

// The printer row is removed only when isPrinter is true; the node row is removed in every case,
// both inside one transaction.
void DeleteRemoteNode(DbConnection &db, qint32 remoteId, bool isPrinter)
{
    DbTransaction transaction(db);
    if (isPrinter)
        DeletePrinterRows(db, remoteId);
    DeleteRemote(db, remoteId);
    transaction.Commit();
}

QList<RemoteRecord> SelectQueryRetrieveNodes(DbConnection &db)
{
    QList<RemoteRecord> nodes;
    // The SELECT leaves out ID, so readRemote runs with withId false and each record's ID stays 0.
    for (DbResult row = db.Execute(QStringLiteral("SELECT Alias, RemoteHost, RemotePort, RemoteAET, RemoteType "
                                                  "FROM tblRemote WHERE RemoteType = 1 ORDER BY Alias"));
         !row.EndOfData(); row.MoveNext())
        nodes.append(readRemote(row, false));
    return nodes;
}

void InsertPrinterRow(DbConnection &db, qint32 remoteId)
{
    // Only tblRemoteID is set; the UNIQUE constraint rejects a second row for the same node, which
    // EnsurePrinterRow avoids with INSERT OR IGNORE.
    db.Insert(QStringLiteral("INSERT INTO tblPrinters (tblRemoteID) VALUES (?)"), {remoteId});
}

void EnsurePrinterRow(DbConnection &db, qint32 remoteId)
{
    db.ExecuteNonQuery(QStringLiteral("INSERT OR IGNORE INTO tblPrinters (tblRemoteID) VALUES (?)"), {remoteId});
}

void DeletePrinterRows(DbConnection &db, qint32 remoteId)
{
    // With tblRemoteID UNIQUE, this deletes at most one row.
    db.ExecuteNonQuery(QStringLiteral("DELETE FROM tblPrinters WHERE tblRemoteID = ?"), {remoteId});
}

// One record per tblPrinters row, ordered by node ID; NULL integer columns read as 0.
QList<PrinterSettingsRecord> SelectPrinterSettings(DbConnection &db)
{
    QList<PrinterSettingsRecord> printers;
    for (DbResult row = db.Execute(QStringLiteral("SELECT * FROM tblPrinters ORDER BY tblRemoteID"));
         !row.EndOfData(); row.MoveNext()) {
        PrinterSettingsRecord p;
        p.tblRemoteID = int32(row, QStringLiteral("tblRemoteID"));
        p.f_medium_type = int32(row, QStringLiteral("f_medium_type"));
        p.f_filmsize_id = int32(row, QStringLiteral("f_filmsize_id"));
        p.f_filmorientation = int32(row, QStringLiteral("f_filmorientation"));
        p.f_mag_type = int32(row, QStringLiteral("f_mag_type"));
        p.f_smooth_type = int32(row, QStringLiteral("f_smooth_type"));
        p.f_trim = int32(row, QStringLiteral("f_trim"));
        p.f_prio = int32(row, QStringLiteral("f_prio"));
        p.f_img_dens = int32(row, QStringLiteral("f_img_dens"));
        p.f_destination = int32(row, QStringLiteral("f_destination"));
        // Kept optional so a NULL configuration string stays distinct from an empty one.
        p.f_config_info = row.Text(QStringLiteral("f_config_info"));
        p.f_isdefault = int32(row, QStringLiteral("f_isdefault"));
        printers.append(p);
    }
    return printers;
}

void ClearDefaultPrinterFlags(DbConnection &db)
{
    // No WHERE clause: the default flag is cleared on every printer row.
    db.ExecuteNonQuery(QStringLiteral("UPDATE tblPrinters SET f_isdefault = 0"));
}

void UpdatePrinterSettings(DbConnection &db, const PrinterSettingsRecord &p)
{
    // An unset f_config_info is bound as a typed NULL string, and f_isdefault is normalized so any
    // nonzero value, such as -1, is written as 1.
    const int changed = db.ExecuteNonQuery(
        QStringLiteral("UPDATE tblPrinters SET f_medium_type = ?, f_filmsize_id = ?, f_filmorientation = ?, "
                       "f_mag_type = ?, f_smooth_type = ?, f_trim = ?, f_prio = ?, f_img_dens = ?, "
                       "f_destination = ?, f_config_info = ?, f_isdefault = ? WHERE tblRemoteID = ?"),
        {p.f_medium_type, p.f_filmsize_id, p.f_filmorientation, p.f_mag_type, p.f_smooth_type, p.f_trim, p.f_prio,
         p.f_img_dens, p.f_destination,
         p.f_config_info ? QVariant(*p.f_config_info) : QVariant(QMetaType(QMetaType::QString)),
         p.f_isdefault != 0 ? 1 : 0, p.tblRemoteID});
    // No row for this node ID; EnsurePrinterRow can make one first.
    if (changed == 0)
        throw AppError(ErrorNumber::Database, QStringLiteral("No printer settings for node %1").arg(p.tblRemoteID));
}
