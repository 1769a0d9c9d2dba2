#pragma once

#include "AppError.h"
#include "DbDateTime.h"
#include "DbError.h"
#include "DbResult.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

struct sqlite3;

// Both databases (users.mdb and each user's qarveldat.mdb) are SQLite files
// reached through Qt SQL. Every connection runs in WAL mode with foreign keys
// on and a 5000 ms busy timeout; write transactions start with BEGIN IMMEDIATE;
// every outside value is a bound parameter. Failures throw AppError with the
// SQLite error number and text (DbError.h); results are read through
// DbResult, dates through DbDateTime.h.

// One SQLite connection under its own Qt connection name. It is used on the
// thread that first opens it. Destroy it before the QCoreApplication ends.
class DbConnection
{
public:
    DbConnection();
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    // The database file this connection opens (its "connection string").
    void SetDatabasePath(const QString &path);
    QString DatabasePath() const { return m_path; }

    bool IsOpen() const;
    // Opens an existing database file; a missing file is an error (never
    // silently created). Throws AppError.
    void Open();
    // Creates the database file when missing, then opens it.
    void OpenOrCreate();
    void Close();
    void EnsureOpen() { if (!IsOpen()) Open(); }

    // How long a statement waits for another connection's lock before it
    // fails with a transient busy error (5000 ms unless changed); applies at
    // once to an open connection.
    void SetBusyTimeoutMs(int milliseconds);
    int BusyTimeoutMs() const { return m_busyTimeoutMs; }

    // Runs one statement with bound positional parameters ('?'); opens the
    // connection when it is closed. Throws AppError. A QVariant() parameter is
    // NULL; a null QString is bound as empty text (text columns hold "" for a
    // missing value); QDateTime and QDate parameters are bound as date text.
    DbResult Execute(const QString &sql, const QVariantList &params = {});
    // Runs one statement and returns the number of rows it changed (for
    // INSERT, UPDATE and DELETE).
    int ExecuteNonQuery(const QString &sql, const QVariantList &params = {});
    // Runs an INSERT and returns the new row's ID; 0 when it inserted no row
    // (INSERT OR IGNORE of a row that is there).
    qint64 Insert(const QString &sql, const QVariantList &params = {});
    // First column of the first row, nullopt for no row or NULL.
    std::optional<QVariant> Scalar(const QString &sql, const QVariantList &params = {});
    // Runs several statements separated by ';' (DDL scripts; no parameters),
    // as SQLite itself reads them: semicolons inside quotes, comments and
    // CREATE TRIGGER bodies do not split. The first failing statement throws
    // (its text in the error) and later ones do not run.
    void ExecuteScript(const QString &script);

    void BeginImmediate();
    void Commit();
    void Rollback();   // never throws
    bool InTransaction() const { return m_inTransaction; }

    // The Qt handle; invalid until the first open. Use it only on the thread
    // that opened the connection.
    QSqlDatabase &database() { return m_db; }

    // The driver's own SQLite handle (opens the connection), for reads of
    // many rows where Qt's value per cell costs more than the query. Same
    // thread rule as database(). Throws AppError.
    sqlite3 *sqliteHandle();

private:
    void openWith(bool mayCreate);
    QSqlQuery prepareAndRun(const QString &sql, const QVariantList &params);

    void applyBusyTimeout();

    QString m_name;   // unique Qt connection name
    QString m_path;
    int m_busyTimeoutMs = 5000;
    QSqlDatabase m_db;
    bool m_inTransaction = false;
};

// A write transaction (BEGIN IMMEDIATE) that rolls back unless committed.
class DbTransaction
{
public:
    explicit DbTransaction(DbConnection &connection);
    ~DbTransaction();
    void Commit();
private:
    DbConnection &m_connection;
    bool m_done = false;
};
