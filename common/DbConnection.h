#pragma once

#include "AppError.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class QSqlError;

// Both databases (users.mdb and each user's qarveldat.mdb) are SQLite files
// reached through Qt SQL. Every connection runs in WAL mode with foreign keys
// on and a 5000 ms busy timeout; write transactions start with BEGIN IMMEDIATE;
// every outside value is a bound parameter. Failures throw AppError with the
// SQLite error number and text; busy, locked, full, I/O and cannot-open errors
// are marked transient.

// Dates and times are stored as text "YYYY-MM-DD HH:MM:SS"; a missing one is
// the zero date 1899-12-30 00:00:00. They are wall-clock values without a
// zone: written from the date and time fields (an invalid date gives the zero
// date), read back as local time, or with the same fields in UTC when local
// time skips that moment (daylight saving).
QString ToDbDateTime(const QDateTime &value);
QString ToDbDateTime(const QDate &date, const QTime &time = QTime(0, 0));
QDateTime FromDbDateTime(const QString &text);  // invalid QDateTime when unparsable
QDateTime ZeroDateTime();
QString ZeroDateTimeText();                     // "1899-12-30 00:00:00"

// True for SQLite failures that may pass by themselves.
bool IsTransientDbError(const QSqlError &error);
// True for the SQLite result codes busy, locked, out of memory, I/O error,
// disk full, cannot open and lock protocol (extended codes included).
bool IsTransientDbErrorCode(int sqliteCode);
// The AppError for a failed open or statement: the SQLite result code when the
// driver reports one (else ErrorNumber::Database, or ErrorNumber::DatabaseBusy
// for a busy/locked text without a code), the driver's text and the start of
// the statement (never its bound values).
AppError MakeDbError(const QSqlError &error, const QString &statement);

// Splits an SQL script into its statements (each without its closing ';').
// A ';' inside a quoted string or name, a comment or the BEGIN ... END body of
// a CREATE TRIGGER does not end a statement; empty statements are dropped.
QStringList SplitSqlScript(const QString &script);

// A forward-only result of a statement, read from its first row until end of data.
class DbResult
{
public:
    explicit DbResult(QSqlQuery query);

    bool EndOfData() const { return m_endOfData; }
    void MoveNext();

    // nullopt when the column is NULL; throws AppError for an unknown column.
    std::optional<QVariant> Value(const QString &column) const;
    std::optional<QString> Text(const QString &column) const;
    std::optional<qint64> Integer(const QString &column) const;
    std::optional<bool> Bool(const QString &column) const;
    std::optional<QDateTime> DateTime(const QString &column) const;  // throws for unparsable text

    QStringList Columns() const;
    int NumRowsAffected() const;

private:
    int columnIndex(const QString &column) const;  // throws for an unknown column

    QSqlQuery m_query;
    QSqlRecord m_record;
    bool m_endOfData = true;
};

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
    // Runs several statements separated by ';' (DDL scripts; no parameters).
    // Semicolons inside quotes, comments and CREATE TRIGGER bodies do not
    // split; the first failing statement throws and later ones do not run.
    void ExecuteScript(const QString &script);

    void BeginImmediate();
    void Commit();
    void Rollback();   // never throws
    bool InTransaction() const { return m_inTransaction; }

    // The Qt handle; invalid until the first open. Use it only on the thread
    // that opened the connection.
    QSqlDatabase &database() { return m_db; }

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
