#pragma once

#include "AppError.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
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
// the zero date 1899-12-30 00:00:00.
QString ToDbDateTime(const QDateTime &value);
QString ToDbDateTime(const QDate &date, const QTime &time = QTime(0, 0));
QDateTime FromDbDateTime(const QString &text);  // invalid QDateTime when unparsable
QDateTime ZeroDateTime();
QString ZeroDateTimeText();                     // "1899-12-30 00:00:00"

// True for SQLite failures that may pass by themselves.
bool IsTransientDbError(const QSqlError &error);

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
    QSqlQuery m_query;
    bool m_endOfData = true;
};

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

    // Runs one statement with bound positional parameters ('?'); opens the
    // connection when it is closed. Throws AppError.
    DbResult Execute(const QString &sql, const QVariantList &params = {});
    // Runs one statement and returns the number of rows it changed.
    int ExecuteNonQuery(const QString &sql, const QVariantList &params = {});
    // Runs an INSERT and returns the new row's ID.
    qint64 Insert(const QString &sql, const QVariantList &params = {});
    // First column of the first row, nullopt for no row or NULL.
    std::optional<QVariant> Scalar(const QString &sql, const QVariantList &params = {});
    // Runs several statements separated by ';' (DDL scripts; no parameters).
    void ExecuteScript(const QString &script);

    void BeginImmediate();
    void Commit();
    void Rollback();   // never throws
    bool InTransaction() const { return m_inTransaction; }

    QSqlDatabase &database() { return m_db; }

private:
    void openWith(bool mayCreate);
    QSqlQuery prepareAndRun(const QString &sql, const QVariantList &params);

    QString m_name;   // unique Qt connection name
    QString m_path;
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
