/*
 * Turns stored text into whole numbers and flags, throwing AppError on bad input. ParseWholeNumber
 * tries a plain integer first and falls back to a rounded decimal; ParseBooleanText takes the
 * words True/False and otherwise defers to ParseWholeNumber over the full qint64 range.
 */
#include "TextValues.h"

#include <AppError.h>

#include <QRegularExpression>

#include <cmath>
#include <limits>

qint64 ParseWholeNumber(const QString &text, qint64 min, qint64 max)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // " -7 " succeeds here. "2.5", or digits too long for qint64, fail and go on to the decimal
    // path.
    qint64 value = trimmed.toLongLong(&ok);
    if (!ok) {
        // Only plain decimal notation: no hex, no exponent, no thousands separators.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
        if (!decimal.match(trimmed).hasMatch())
            throw AppError(13, QStringLiteral("Type mismatch"));
        const double d = trimmed.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw AppError(13, QStringLiteral("Type mismatch"));
        // 2.5 becomes 2 and 3.5 becomes 4.
        const double rounded = std::nearbyint(d);   // default rounding mode: halves to even
        // The range is checked on the double before the cast. A 40-digit number passes the pattern
        // but throws Overflow here, never reaching the cast.
        if (rounded < double(min) || rounded > double(max))
            throw AppError(ErrorNumberCore::Overflow, QStringLiteral("Overflow"));
        value = static_cast<qint64>(rounded);
    }
    // Integers taken directly by toLongLong are range-checked only here: "40000" through
    // ParseInt16 throws Overflow.
    if (value < min || value > max)
        throw AppError(ErrorNumberCore::Overflow, QStringLiteral("Overflow"));
    return value;
}

bool ParseBooleanText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QStringLiteral("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (trimmed.compare(QStringLiteral("False"), Qt::CaseInsensitive) == 0)
        return false;
    // "yes" throws a type mismatch, "0.4" rounds to 0 and gives false, and "-3" gives true.
    return ParseWholeNumber(trimmed, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()) != 0;
}
