#pragma once

#include <QString>

// Conversions of stored text into numbers and flags, as the protocol file and
// the settings use them. Failures throw AppError: BadValue (13) for text that
// is no number or flag, Overflow (6) for a number outside the target's range.
namespace ErrorNumberCore {
constexpr int Overflow = 6;
}

// A decimal number (blanks around it allowed, a fraction rounded to the
// nearest whole number, halves to the even one) that must lie in [min, max].
qint64 ParseWholeNumber(const QString &text, qint64 min, qint64 max);
inline qint16 ParseInt16(const QString &text) { return static_cast<qint16>(ParseWholeNumber(text, -32768, 32767)); }
inline qint32 ParseInt32(const QString &text)
{
    return static_cast<qint32>(ParseWholeNumber(text, -2147483647LL - 1, 2147483647LL));
}

// "True"/"False" in any letter case, or a decimal number (0 false, else true).
bool ParseBooleanText(const QString &text);
inline QString BooleanText(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }
