#pragma once

#include <QDateTime>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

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
