/*
 * Checks UIDs and names before they go into paths or keys. The two tests return a bool, and the
 * Require and Join functions throw AppError when a test refuses its input.
 */
#include "DicomUid.h"

#include "AppError.h"

#include <QRegularExpression>

bool IsValidDicomUid(const QString &uid)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    // The pattern takes only digits with single dots between them, so "1.2.840" passes and "1..2",
    // ".1" or "1." fail. The size counts UTF-16 units.
    return !uid.isEmpty() && uid.size() <= 64 && pattern.match(uid).hasMatch();
}

void RequireValidDicomUid(const QString &uid, const QString &what)
{
    if (!IsValidDicomUid(uid))
        throw AppError(ErrorNumber::InvalidUid,
                       QStringLiteral("Invalid %1 \"%2\"").arg(what, uid.left(80)));
}

bool IsPlainPathComponent(const QString &name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name)
        if (c == '/' || c == '\\' || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    return true;
}

QString JoinPathComponent(const QString &folder, const QString &name)
{
    if (!IsPlainPathComponent(name))
        throw AppError(ErrorNumber::PathNotFound,
                       QStringLiteral("Refused path component \"%1\"").arg(name.left(80)));
    // A '/' is added only when the folder lacks one, so "a/" and "a" both give "a/name".
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}
