/*
 * Changes user accounts in the users database together with their profile folders below profiles/.
 * Names go through UserNameRefusal and CheckUserEntry first. EditUserAccount and RemoveUserAccount
 * move the folder before writing the database, and try to move it back when the database step
 * throws. Each function that takes the connection calls EnsureOpen before it uses it.
 */
#include "UserAdministration.h"

#include "PasswordHash.h"

#include <AppError.h>
#include <DbConnection.h>
#include <DicomUid.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QFileInfo>

namespace {

QString profilesFolder()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral("profiles"));
}

// The profile folder of a name that can have one; empty for any other name.
QString profileOf(const QString &userName)
{
    // The empty result marks a name that has no folder; the edit and remove paths test the source
    // path for emptiness before moving anything.
    if (!IsPlainPathComponent(userName))
        return QString();
    return JoinPathComponent(profilesFolder(), userName);
}

bool pathTaken(const QString &path)
{
    const QFileInfo info(path);
    // exists() follows links and reports false for a dangling one, so isSymLink also counts such a
    // link as taken.
    return info.exists() || info.isSymLink();
}

void renameOrThrow(const QString &from, const QString &to)
{
    if (!QDir().rename(from, to))
        throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot move the profile folder %1 to %2").arg(from, to));
}

// The longest start of `text` that fits `bytes` in UTF-8, never cutting a
// character.
QString utf8Prefix(const QString &text, int bytes)
{
    QString prefix;
    int used = 0;
    // The text is walked by code point, so a surrogate pair is never split. Example: "éé" with 3
    // bytes gives "é", because the second é would make 4.
    for (const uint code : text.toUcs4()) {
        const char32_t point = code;
        const QString character = QString::fromUcs4(&point, 1);
        used += character.toUtf8().size();
        if (used > bytes)
            break;
        prefix += character;
    }
    return prefix;
}

} // namespace

std::optional<QString> UserNameRefusal(const QString &userName)
{
    // A name of blanks only is no name, and would be a folder nobody can tell apart.
    if (userName.trimmed().isEmpty())
        return QStringLiteral("Please enter a valid user name.");
    // The text is counted in code points and in UTF-8 bytes. 70 ASCII letters fail on characters;
    // 64 four-byte characters (256 bytes) fail on bytes.
    if (userName.toUcs4().size() > MaxUserNameCharacters || userName.toUtf8().size() > MaxUserNameUtf8Bytes)
        return QStringLiteral("A user name may hold at most %1 characters (%2 bytes in UTF-8).")
            .arg(MaxUserNameCharacters)
            .arg(MaxUserNameUtf8Bytes);
    // A leading dot also bars ".", ".." and the ".removed-" prefix, so no user name can match a
    // removed user's folder.
    if (!IsPlainPathComponent(userName) || userName.startsWith(QLatin1Char('.')))
        return QStringLiteral("A user name is also the name of the user's folder: it may not contain \"/\" or "
                              "\"\\\", start with \".\" or contain control characters.");
    return std::nullopt;
}

std::optional<QString> CheckUserEntry(DbConnection &users, const UserNames &names, qint32 editedId)
{
    if (const auto refusal = UserNameRefusal(names.UserName))
        return refusal;
    if (names.FamilyName.isEmpty())
        return QStringLiteral("Please enter a valid family name.");
    if (names.GivenName.isEmpty())
        return QStringLiteral("Please enter a valid given name.");
    users.EnsureOpen();
    // editedId lets the edited account keep its own name without being counted as a duplicate.
    const std::optional<qint32> existing = SelectUserIdByName(users, names.UserName);
    if (existing && *existing != editedId)
        return QStringLiteral("User name already exists!");
    return std::nullopt;
}

qint32 AddUserAccount(DbConnection &users, const UserNames &names)
{
    users.EnsureOpen();
    return AddUserWithDefaults(users, names);
}

std::optional<QString> EditUserAccount(DbConnection &users, qint32 id, const QString &oldName,
                                       const UserNames &names, qint32 loggedInId)
{
    users.EnsureOpen();
    // With the name unchanged, only the database row is written and the folder stays. This is how
    // the logged-in user's other names can still be edited.
    if (names.UserName == oldName) {
        UpdateUserNames(users, id, names);
        return std::nullopt;
    }
    if (id == loggedInId)
        return QStringLiteral("The user who is logged in cannot be renamed.");
    const QString target = profileOf(names.UserName);
    // The new name's folder is checked before any move, so an existing folder is never overwritten
    // or merged into.
    if (pathTaken(target))
        return QStringLiteral("A profile folder named \"%1\" exists already: the user cannot be renamed.")
            .arg(names.UserName);
    const QString source = profileOf(oldName);
    // A user who has no folder yet is renamed in the database only.
    const bool move = !source.isEmpty() && pathTaken(source);
    if (move)
        renameOrThrow(source, target);
    try {
        UpdateUserNames(users, id, names);
    } catch (...) {
        // The result of moving the folder back is not checked; the database error is rethrown
        // either way.
        if (move)
            QDir().rename(target, source);
        throw;
    }
    return std::nullopt;
}

QString RemovedProfileFolderName(const QString &userName, const QDateTime &when)
{
    // 255 bytes less ".removed-", "-yyyyMMdd-HHmmss" and room for the "-<n>"
    // that tells two removals of one second apart.
    constexpr int kNameBytes = 255 - 9 - 16 - 4;
    return QStringLiteral(".removed-%1-%2")
        .arg(utf8Prefix(userName, kNameBytes), when.toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

std::optional<QString> RemoveUserAccount(DbConnection &users, qint32 id, const QString &name, qint32 loggedInId,
                                         const QDateTime &now)
{
    if (id == loggedInId)
        return QStringLiteral("The user who is logged in cannot be removed.");
    users.EnsureOpen();
    const QString source = profileOf(name);
    QString aside;
    if (!source.isEmpty() && pathTaken(source)) {
        aside = JoinPathComponent(profilesFolder(), RemovedProfileFolderName(name, now));
        // Suffixes count from 2. A second removal of the same name in the same second gets "-2", a
        // third "-3".
        for (int n = 2; pathTaken(aside); ++n)
            aside = JoinPathComponent(profilesFolder(), RemovedProfileFolderName(name, now) + '-' + QString::number(n));
        renameOrThrow(source, aside);
    }
    try {
        // The folder is moved aside before the row is deleted. If the delete throws, the folder is
        // renamed back to its old name.
        DeleteUser(users, id);
    } catch (...) {
        if (!aside.isEmpty())
            QDir().rename(aside, source);
        throw;
    }
    return std::nullopt;
}

void SetUserPassword(DbConnection &users, qint32 id, const QString &password)
{
    users.EnsureOpen();
    // Only what HashPassword returns is stored, not the typed text.
    UpdateUserPassword(users, id, HashPassword(password));
}
