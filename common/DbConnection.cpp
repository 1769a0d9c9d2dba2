#include "DbConnection.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <utility>

namespace {

// Qt's connection registry is a global that may be gone when a DbConnection
// held in a global is destroyed at exit. This flag is set when an object
// created after the registry (so destroyed before it) goes away.
std::atomic<bool> g_sqlRegistryGone{false};
struct RegistryWatch
{
    ~RegistryWatch() { g_sqlRegistryGone = true; }
};
void watchRegistry()
{
    static RegistryWatch watch;
}

// A file: URI for SQLite: every byte outside the unreserved set is
// percent-encoded, so '?', '#', '%' and non-ASCII names reach the file system
// unchanged.
QString sqliteUri(const QString &path, bool mayCreate)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QByteArray encoded = QUrl::toPercentEncoding(absolute, "/");
    return QStringLiteral("file:") + QString::fromLatin1(encoded)
        + (mayCreate ? QStringLiteral("?mode=rwc") : QStringLiteral("?mode=rw"));
}

QVariant bindableValue(const QVariant &value)
{
    if (!value.isValid())
        return value;
    switch (value.metaType().id()) {
    case QMetaType::QString:
        if (value.toString().isNull())
            return QVariant(QStringLiteral(""));
        return value;
    case QMetaType::QDateTime:
        return QVariant(ToDbDateTime(value.toDateTime()));
    case QMetaType::QDate:
        return QVariant(ToDbDateTime(value.toDate()));
    default:
        return value;
    }
}

}  // namespace

DbConnection::DbConnection()
{
    static std::atomic<quint64> counter{0};
    m_name = QStringLiteral("qarvel-db-%1").arg(++counter);
}

DbConnection::~DbConnection()
{
    Close();
    if (m_db.isValid() && !g_sqlRegistryGone) {
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
}

void DbConnection::SetDatabasePath(const QString &path)
{
    if (path != m_path && IsOpen())
        Close();
    m_path = path;
}

bool DbConnection::IsOpen() const
{
    return m_db.isValid() && m_db.isOpen();
}

void DbConnection::Open()
{
    openWith(false);
}

void DbConnection::OpenOrCreate()
{
    openWith(true);
}

void DbConnection::openWith(bool mayCreate)
{
    if (IsOpen())
        return;
    if (m_path.isEmpty())
        throw AppError(ErrorNumber::Database, QStringLiteral("No database file set for the connection"));

    if (!m_db.isValid()) {
        // Added on first open, not in the constructor, so that a connection
        // may be declared before the application object exists.
        m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        watchRegistry();
        if (!m_db.isValid())
            throw AppError(ErrorNumber::Database, QStringLiteral("The SQLite driver of Qt SQL is not available"));
    }

    m_db.setDatabaseName(sqliteUri(m_path, mayCreate));
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
    m_inTransaction = false;
    if (!m_db.open()) {
        const QSqlError error = m_db.lastError();
        m_db.close();
        AppError base = MakeDbError(error, QString());
        throw AppError(base.number(),
                       QStringLiteral("Cannot open database %1: %2").arg(m_path, base.description()),
                       base.isTransient());
    }

    try {
        QSqlQuery mode = prepareAndRun(QStringLiteral("PRAGMA journal_mode=WAL"), {});
        const QString journal = mode.next() ? mode.value(0).toString() : QString();
        mode.finish();
        if (journal.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            throw AppError(ErrorNumber::Database,
                           QStringLiteral("write-ahead logging is not available (journal mode %1)").arg(journal));
        prepareAndRun(QStringLiteral("PRAGMA foreign_keys=ON"), {});
    } catch (const AppError &e) {
        // A file that is no database opens and fails at its first statement.
        m_db.close();
        throw AppError(e.number(), QStringLiteral("Cannot open database %1: %2").arg(m_path, e.description()),
                       e.isTransient());
    } catch (...) {
        m_db.close();
        throw;
    }
}

void DbConnection::Close()
{
    if (m_db.isValid() && m_db.isOpen())
        m_db.close();  // SQLite rolls back an unfinished transaction
    m_inTransaction = false;
}

void DbConnection::SetBusyTimeoutMs(int milliseconds)
{
    m_busyTimeoutMs = milliseconds < 0 ? 0 : milliseconds;
    if (IsOpen())
        applyBusyTimeout();
}

void DbConnection::applyBusyTimeout()
{
    // A number of our own, not an outside value; PRAGMA takes no parameters.
    prepareAndRun(QStringLiteral("PRAGMA busy_timeout=%1").arg(m_busyTimeoutMs), {});
}

QSqlQuery DbConnection::prepareAndRun(const QString &sql, const QVariantList &params)
{
    EnsureOpen();
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw MakeDbError(query.lastError(), sql);
    for (const QVariant &value : params)
        query.addBindValue(bindableValue(value));
    if (!query.exec())
        throw MakeDbError(query.lastError(), sql);
    return query;
}

DbResult DbConnection::Execute(const QString &sql, const QVariantList &params)
{
    return DbResult(prepareAndRun(sql, params));
}

int DbConnection::ExecuteNonQuery(const QString &sql, const QVariantList &params)
{
    QSqlQuery query = prepareAndRun(sql, params);
    const int rows = query.numRowsAffected();
    query.finish();
    return rows;
}

qint64 DbConnection::Insert(const QString &sql, const QVariantList &params)
{
    QSqlQuery query = prepareAndRun(sql, params);
    // SQLite keeps the last ID this connection inserted, so a statement that
    // inserted nothing (INSERT OR IGNORE of a known row) would report an
    // older row's ID.
    const int rows = query.numRowsAffected();
    const QVariant id = query.lastInsertId();
    query.finish();
    if (rows <= 0 || !id.isValid())
        return 0;
    return id.toLongLong();
}

std::optional<QVariant> DbConnection::Scalar(const QString &sql, const QVariantList &params)
{
    QSqlQuery query = prepareAndRun(sql, params);
    if (!query.next()) {
        const QSqlError error = query.lastError();
        if (error.type() != QSqlError::NoError)
            throw MakeDbError(error, sql);
        return std::nullopt;
    }
    std::optional<QVariant> value;
    if (!query.isNull(0))
        value = query.value(0);
    query.finish();
    return value;
}

sqlite3 *DbConnection::sqliteHandle()
{
    EnsureOpen();
    const QVariant handle = m_db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        throw AppError(ErrorNumber::Database, QStringLiteral("The database driver gives no SQLite handle"));
    sqlite3 *native = *static_cast<sqlite3 *const *>(handle.constData());
    if (!native)
        throw AppError(ErrorNumber::Database, QStringLiteral("The database connection has no SQLite handle"));
    return native;
}

// SQLite's own parser finds where each statement ends, as sqlite3_exec does;
// preparing and stepping them here instead lets an error name the statement
// that failed.
void DbConnection::ExecuteScript(const QString &script)
{
    sqlite3 *handle = sqliteHandle();
    const QByteArray utf8 = script.toUtf8();
    const char *next = utf8.constData();
    const char *const end = next + utf8.size();
    while (next < end) {
        sqlite3_stmt *statement = nullptr;
        const char *tail = nullptr;
        int code = sqlite3_prepare_v2(handle, next, static_cast<int>(end - next), &statement, &tail);
        if (!tail || tail <= next)
            tail = end;
        if (code == SQLITE_OK && statement) {   // a statement of only blanks or comments has none
            do
                code = sqlite3_step(statement);
            while (code == SQLITE_ROW);
            if (code == SQLITE_DONE)
                code = SQLITE_OK;
        }
        if (code != SQLITE_OK) {
            const int extended = sqlite3_extended_errcode(handle);
            const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
            // A statement that does not parse ends where the parser stopped:
            // name it up to its ';'.
            const auto *semicolon = static_cast<const char *>(std::memchr(tail, ';', static_cast<size_t>(end - tail)));
            const char *const shown = statement ? tail : (semicolon ? semicolon : end);
            sqlite3_finalize(statement);
            throw MakeDbError(extended ? extended : code, message,
                              QString::fromUtf8(next, static_cast<qsizetype>(shown - next)));
        }
        sqlite3_finalize(statement);
        next = tail;
    }
}

void DbConnection::BeginImmediate()
{
    if (m_inTransaction)
        throw AppError(ErrorNumber::Database, QStringLiteral("A transaction is already open on this connection"));
    prepareAndRun(QStringLiteral("BEGIN IMMEDIATE"), {});
    m_inTransaction = true;
}

void DbConnection::Commit()
{
    if (!m_inTransaction)
        throw AppError(ErrorNumber::Database, QStringLiteral("Commit without an open transaction"));
    prepareAndRun(QStringLiteral("COMMIT"), {});
    m_inTransaction = false;
}

void DbConnection::Rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!IsOpen())
        return;
    // SQLite may already have rolled back by itself (disk full, I/O error);
    // the "no transaction is active" answer is then expected and harmless.
    QSqlQuery query(m_db);
    query.exec(QStringLiteral("ROLLBACK"));
}

// ---------------------------------------------------------------- DbTransaction

DbTransaction::DbTransaction(DbConnection &connection)
    : m_connection(connection)
{
    m_connection.BeginImmediate();
}

DbTransaction::~DbTransaction()
{
    if (!m_done)
        m_connection.Rollback();
}

void DbTransaction::Commit()
{
    m_connection.Commit();
    m_done = true;
}
