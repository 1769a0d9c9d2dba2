/*
 * Wraps an executed QSqlQuery as a forward-only cursor that already stands on its first row when
 * built. Callers test EndOfData(), read the current row by column name and call MoveNext(). Each
 * typed reader goes through Value(), which resolves the name via columnIndex() against the record
 * saved at construction and maps SQL NULL to nullopt. A conversion that cannot succeed throws
 * AppError with ErrorNumber::BadValue.
 */
#include "DbResult.h"

#include "DbDateTime.h"
#include "DbError.h"

#include <QSqlError>

#include <cmath>
#include <utility>

namespace {

AppError conversionError(const QString &column, const QVariant &value, const char *wanted)
{
    // Only the first 64 characters of the offending value go into the message.
    return AppError(ErrorNumber::BadValue,
                    QStringLiteral("Column %1 holds \"%2\", which is not %3")
                        .arg(column, value.toString().left(64), QLatin1String(wanted)));
}

}  // namespace

DbResult::DbResult(QSqlQuery query)
    : m_query(std::move(query))
{
    // The record is taken once, so each column lookup works on it rather than asking the query per
    // cell.
    m_record = m_query.record();
    // Only an active SELECT has rows. Other statements, such as INSERT, start at end of data and
    // serve only NumRowsAffected().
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
    // next() returning false means either the last row was passed or the step failed. lastError()
    // tells the two apart, so a failure throws instead of looking like the end of the rows.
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
                           .arg(column, DbStatementExcerpt(m_query.lastQuery())));
    // The name is checked first, so a misspelt column is reported even on an empty result.
    if (m_endOfData)
        throw AppError(ErrorNumber::Database,
                       QStringLiteral("No current row: column %1 read at end of data of [SQL: %2]")
                           .arg(column, DbStatementExcerpt(m_query.lastQuery())));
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
    // Values arrive typed by the driver. Integers and booleans convert directly, reals are
    // rounded, and anything else is parsed as trimmed text, so " 42 " gives 42 and "4x" throws.
    switch (value->metaType().id()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
        return value->toLongLong();
    case QMetaType::Double: {
        const double d = value->toDouble();
        // 9.2e18 lies below the qint64 limit of about 9.22e18, so the cast cannot overflow; NaN
        // and infinities are rejected as well. nearbyint() rounds in the current mode: under the
        // default, 2.5 gives 2 and 3.7 gives 4.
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
    // Text "true" or "false" in any case, with surrounding spaces, is taken as is. Any other text
    // must parse as a whole number in Integer(), or that call throws.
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
    // A NULL column is missing, while text that FromDbDateTime cannot parse throws rather than
    // coming back as an invalid date.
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
    // Qt leaves this value undefined for a SELECT, so it is meaningful after INSERT, UPDATE or
    // DELETE.
    return m_query.numRowsAffected();
}
