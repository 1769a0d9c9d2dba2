#include "DbConnection.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <utility>

namespace {

constexpr int kStatementTextInErrors = 200;

// SQLite primary result codes that the layer tells apart.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteNoMem = 7;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteProtocol = 15;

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

QString statementExcerpt(const QString &statement)
{
    QString text = statement.simplified();
    if (text.size() > kStatementTextInErrors)
        text = text.left(kStatementTextInErrors) + QStringLiteral("...");
    return text;
}

std::optional<int> nativeCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().trimmed().toInt(&ok);
    if (!ok || code <= 0)
        return std::nullopt;
    return code;
}

bool textSaysBusy(const QSqlError &error)
{
    const QString text = error.text();
    return text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("database table is locked"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("database is busy"), Qt::CaseInsensitive);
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

AppError conversionError(const QString &column, const QVariant &value, const char *wanted)
{
    return AppError(ErrorNumber::BadValue,
                    QStringLiteral("Column %1 holds \"%2\", which is not %3")
                        .arg(column, value.toString().left(64), QLatin1String(wanted)));
}

}  // namespace

// ---------------------------------------------------------------- dates

// Dates are written from their date and time fields, never through the
// instant: a local wall-clock time that daylight saving skips is an invalid
// QDateTime in Qt, yet a DICOM time may well name it.
QString ToDbDateTime(const QDateTime &value)
{
    return ToDbDateTime(value.date(), value.time());
}

QString ToDbDateTime(const QDate &date, const QTime &time)
{
    if (!date.isValid())
        return ZeroDateTimeText();
    return date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char(' ')
        + (time.isValid() ? time : QTime(0, 0)).toString(QStringLiteral("HH:mm:ss"));
}

QDateTime FromDbDateTime(const QString &text)
{
    const QString trimmed = text.trimmed();
    const QString datePart = trimmed.left(10);
    QString timePart = trimmed.mid(10);
    const QDate date = QDate::fromString(datePart, QStringLiteral("yyyy-MM-dd"));
    if (!date.isValid())
        return {};
    QTime time(0, 0);
    if (!timePart.isEmpty()) {
        // "yyyy-MM-dd HH:mm:ss", also with a 'T', without seconds or with
        // milliseconds, as SQLite's own date functions and hand edits write it.
        if (timePart.at(0) != QLatin1Char(' ') && timePart.at(0) != QLatin1Char('T'))
            return {};
        timePart = timePart.mid(1);
        time = QTime();
        for (const char *format : {"HH:mm:ss", "HH:mm:ss.zzz", "HH:mm"}) {
            time = QTime::fromString(timePart, QLatin1String(format));
            if (time.isValid())
                break;
        }
        if (!time.isValid())
            return {};
    }
    const QDateTime local(date, time);
    if (local.isValid())
        return local;
    // A wall-clock time that local time skips: keep its fields.
    return QDateTime(date, time, Qt::UTC);
}

QDateTime ZeroDateTime()
{
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0));
}

QString ZeroDateTimeText()
{
    return QStringLiteral("1899-12-30 00:00:00");
}

// ---------------------------------------------------------------- errors

bool IsTransientDbErrorCode(int sqliteCode)
{
    switch (sqliteCode & 0xff) {
    case kSqliteBusy:
    case kSqliteLocked:
    case kSqliteNoMem:
    case kSqliteIoErr:
    case kSqliteFull:
    case kSqliteCantOpen:
    case kSqliteProtocol:
        return true;
    default:
        return false;
    }
}

bool IsTransientDbError(const QSqlError &error)
{
    if (error.type() == QSqlError::NoError)
        return false;
    if (const auto code = nativeCode(error))
        return IsTransientDbErrorCode(*code);
    return textSaysBusy(error);
}

AppError MakeDbError(const QSqlError &error, const QString &statement)
{
    int number = ErrorNumber::Database;
    if (const auto code = nativeCode(error))
        number = *code & 0xff;
    else if (textSaysBusy(error))
        number = ErrorNumber::DatabaseBusy;
    QString description = error.text().trimmed();
    if (description.isEmpty())
        description = QStringLiteral("Database error");
    if (!statement.isEmpty())
        description += QStringLiteral(" [SQL: %1]").arg(statementExcerpt(statement));
    return AppError(number, description, IsTransientDbError(error));
}

// ---------------------------------------------------------------- scripts

QStringList SplitSqlScript(const QString &script)
{
    // Where the current statement stands: a CREATE [TEMP] TRIGGER statement
    // ends only at a ';' that follows an END which itself follows a ';'.
    enum class State { Start, Create, Normal, Trigger, TriggerSemi, TriggerEnd };

    QStringList statements;
    State state = State::Start;
    qsizetype statementStart = 0;
    const qsizetype n = script.size();

    auto finish = [&](qsizetype end) {
        const QString text = script.mid(statementStart, end - statementStart).trimmed();
        if (!text.isEmpty())
            statements.append(text);
    };
    auto onWord = [&](const QString &word) {
        switch (state) {
        case State::Start:
            state = word.compare(QLatin1String("CREATE"), Qt::CaseInsensitive) == 0 ? State::Create : State::Normal;
            break;
        case State::Create:
            if (word.compare(QLatin1String("TRIGGER"), Qt::CaseInsensitive) == 0)
                state = State::Trigger;
            else if (word.compare(QLatin1String("TEMP"), Qt::CaseInsensitive) != 0
                     && word.compare(QLatin1String("TEMPORARY"), Qt::CaseInsensitive) != 0)
                state = State::Normal;
            break;
        case State::TriggerSemi:
            state = word.compare(QLatin1String("END"), Qt::CaseInsensitive) == 0 ? State::TriggerEnd : State::Trigger;
            break;
        case State::TriggerEnd:
            state = State::Trigger;
            break;
        case State::Normal:
        case State::Trigger:
            break;
        }
    };
    auto onOther = [&] {
        if (state == State::Start || state == State::Create)
            state = State::Normal;
        else if (state == State::TriggerSemi || state == State::TriggerEnd)
            state = State::Trigger;
    };
    auto isWordChar = [](QChar c) {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c.unicode() >= 0x80;
    };

    qsizetype i = 0;
    while (i < n) {
        const QChar c = script.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && script.at(i + 1) == QLatin1Char('-')) {
            while (i < n && script.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && script.at(i + 1) == QLatin1Char('*')) {
            const qsizetype close = script.indexOf(QLatin1String("*/"), i + 2);
            i = close < 0 ? n : close + 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`')
                   || c == QLatin1Char('[')) {
            // Quoted text or name; a doubled quote stays inside.
            const QChar closing = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            ++i;
            while (i < n) {
                if (script.at(i) == closing) {
                    if (closing != QLatin1Char(']') && i + 1 < n && script.at(i + 1) == closing) {
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            onOther();
        } else if (c == QLatin1Char(';')) {
            switch (state) {
            case State::Start:
                statementStart = i + 1;
                break;
            case State::Create:
            case State::Normal:
            case State::TriggerEnd:
                finish(i);
                statementStart = i + 1;
                state = State::Start;
                break;
            case State::Trigger:
            case State::TriggerSemi:
                state = State::TriggerSemi;
                break;
            }
            ++i;
        } else if (isWordChar(c)) {
            const qsizetype begin = i;
            while (i < n && isWordChar(script.at(i)))
                ++i;
            onWord(script.mid(begin, i - begin));
        } else {
            ++i;
            onOther();
        }
    }
    finish(n);
    return statements;
}

// ---------------------------------------------------------------- DbResult

DbResult::DbResult(QSqlQuery query)
    : m_query(std::move(query))
{
    m_record = m_query.record();
    if (m_query.isActive() && m_query.isSelect())
        MoveNext();
    else
        m_endOfData = true;
}

void DbResult::MoveNext()
{
    if (!m_query.isActive()) {
        m_endOfData = true;
        return;
    }
    if (m_query.next()) {
        m_endOfData = false;
        return;
    }
    m_endOfData = true;
    const QSqlError error = m_query.lastError();
    if (error.type() != QSqlError::NoError)
        throw MakeDbError(error, m_query.lastQuery());
}

int DbResult::columnIndex(const QString &column) const
{
    const int index = m_record.indexOf(column);
    if (index < 0)
        throw AppError(ErrorNumber::Database,
                       QStringLiteral("Item cannot be found: no column %1 in the result of [SQL: %2]")
                           .arg(column, statementExcerpt(m_query.lastQuery())));
    if (m_endOfData)
        throw AppError(ErrorNumber::Database,
                       QStringLiteral("No current row: column %1 read at end of data of [SQL: %2]")
                           .arg(column, statementExcerpt(m_query.lastQuery())));
    return index;
}

std::optional<QVariant> DbResult::Value(const QString &column) const
{
    const int index = columnIndex(column);
    if (m_query.isNull(index))
        return std::nullopt;
    return m_query.value(index);
}

std::optional<QString> DbResult::Text(const QString &column) const
{
    const auto value = Value(column);
    if (!value)
        return std::nullopt;
    return value->toString();
}

std::optional<qint64> DbResult::Integer(const QString &column) const
{
    const auto value = Value(column);
    if (!value)
        return std::nullopt;
    switch (value->metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return value->toLongLong();
    case QMetaType::Double: {
        const double d = value->toDouble();
        if (!std::isfinite(d) || std::fabs(d) > 9.2e18)
            throw conversionError(column, *value, "a whole number");
        return static_cast<qint64>(std::nearbyint(d));
    }
    default: {
        bool ok = false;
        const qint64 number = value->toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw conversionError(column, *value, "a whole number");
        return number;
    }
    }
}

std::optional<bool> DbResult::Bool(const QString &column) const
{
    const auto value = Value(column);
    if (!value)
        return std::nullopt;
    if (value->metaType().id() == QMetaType::QString) {
        const QString text = value->toString().trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
    }
    const auto number = Integer(column);  // Yes/No: any non-zero number is yes (-1 included)
    return *number != 0;
}

std::optional<QDateTime> DbResult::DateTime(const QString &column) const
{
    const auto text = Text(column);
    if (!text)
        return std::nullopt;
    const QDateTime value = FromDbDateTime(*text);
    if (!value.isValid())
        throw conversionError(column, *text, "a date");
    return value;
}

QStringList DbResult::Columns() const
{
    QStringList names;
    for (int i = 0; i < m_record.count(); ++i)
        names.append(m_record.fieldName(i));
    return names;
}

int DbResult::NumRowsAffected() const
{
    return m_query.numRowsAffected();
}

// ---------------------------------------------------------------- DbConnection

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

void DbConnection::ExecuteScript(const QString &script)
{
    for (const QString &statement : SplitSqlScript(script)) {
        QSqlQuery query = prepareAndRun(statement, {});
        query.finish();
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
