/*
 * Turns Qt SQL and SQLite failures into AppError values. A driver error yields its native SQLite
 * code through nativeCode(). When there is no usable code, the error text decides whether the
 * failure is busy or locked. Both MakeDbError overloads reduce extended codes to the primary code
 * and pass through withStatement(), which appends a one-line excerpt of the statement.
 */
#include "DbError.h"

#include <QSqlError>

#include <optional>

namespace {

// Statements longer than this are cut and marked with "...", so a message never carries a whole
// script.
constexpr int kStatementTextInErrors = 200;

// SQLite primary result codes that the layer tells apart.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteNoMem = 7;
constexpr int kSqliteIoErr = 10;
constexpr int kSqliteFull = 13;
constexpr int kSqliteCantOpen = 14;
constexpr int kSqliteProtocol = 15;

std::optional<int> nativeCode(const QSqlError &error)
{
    bool ok = false;
    // The driver reports the code as text. Anything that is not a positive integer counts as no
    // code, and then only the error text can mark the failure as busy.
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

AppError withStatement(int number, QString description, const QString &statement, bool transient)
{
    description = description.trimmed();
    if (description.isEmpty())
        description = QStringLiteral("Database error");
    // An empty statement adds no [SQL: ...] part, and an empty driver text becomes a generic
    // description.
    if (!statement.isEmpty())
        description += QStringLiteral(" [SQL: %1]").arg(DbStatementExcerpt(statement));
    return AppError(number, description, transient);
}

}  // namespace

QString DbStatementExcerpt(const QString &statement)
{
    QString text = statement.simplified();
    if (text.size() > kStatementTextInErrors)
        text = text.left(kStatementTextInErrors) + QStringLiteral("...");
    return text;
}

bool IsTransientDbErrorCode(int sqliteCode)
{
    // Extended result codes keep the primary code in the low byte, so 517 (5 plus 2 << 8) is
    // classed as busy.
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
    // The number keeps only the primary code. The transient flag below is derived separately from
    // the same error.
    if (const auto code = nativeCode(error))
        number = *code & 0xff;
    else if (textSaysBusy(error))
        number = ErrorNumber::DatabaseBusy;
    return withStatement(number, error.text(), statement, IsTransientDbError(error));
}

AppError MakeDbError(int sqliteCode, const QString &message, const QString &statement)
{
    return withStatement(sqliteCode & 0xff, message, statement, IsTransientDbErrorCode(sqliteCode));
}
