#pragma once

#include "UsersDatabase.h"

#include <QDateTime>
#include <QString>

#include <optional>

class DbConnection;

// The accounts as the options dialog's users page and the user editor change
// them. A user's profile folder "profiles/<UserName>/" belongs to the name:
// renaming a user takes the folder along, and removing one moves it aside, so
// a later user of the same name starts with nothing of the other's. A refusal
// is a message for the reader (nothing changed); a failure throws AppError
// (nothing changed either).

// A user name names the profile folder, and ".removed-<name>-<time>" the
// folder of a removed user: both must fit the 255 bytes of a file name.
constexpr int MaxUserNameCharacters = 64;
constexpr int MaxUserNameUtf8Bytes = 200;

// The one rule for user names, wherever an account is made or renamed (the
// user editor, qarvel-admin): not empty or blanks only; at most
// MaxUserNameCharacters characters and MaxUserNameUtf8Bytes bytes in UTF-8;
// usable as a folder of its own: no "/" or "\", no control character, not
// starting with "." (a hidden folder, "." or ".."). The refusal told to the
// user; nullopt for a name that may be used.
std::optional<QString> UserNameRefusal(const QString &userName);

// The editor's checks, in order: a user name the rule takes
// (UserNameRefusal), family and given name not empty, no other account of
// that exact name (`editedId` is the account being edited, 0 when adding).
std::optional<QString> CheckUserEntry(DbConnection &users, const UserNames &names, qint32 editedId);

// Adds the account with its preferences row and MG presets (one
// transaction); the new ID.
qint32 AddUserAccount(DbConnection &users, const UserNames &names);

// Writes the six names. A new user name renames the profile folder with it:
// refused for the logged-in user (`loggedInId`) and when a folder of the new
// name exists.
std::optional<QString> EditUserAccount(DbConnection &users, qint32 id, const QString &oldName,
                                       const UserNames &names, qint32 loggedInId);

// Removes the account (its other rows stay) and moves its profile folder to
// "profiles/.removed-<name>-<yyyyMMdd-HHmmss>/"; refused for the logged-in
// user.
std::optional<QString> RemoveUserAccount(DbConnection &users, qint32 id, const QString &name, qint32 loggedInId,
                                         const QDateTime &now);

// Stores the digest of `password` as the account's password.
void SetUserPassword(DbConnection &users, qint32 id, const QString &password);

// The folder a removed user's profile is moved to (a name of its own below
// "profiles/", never one a user can have). The user name is shortened in it
// when an account made before names were limited would not fit.
QString RemovedProfileFolderName(const QString &userName, const QDateTime &when);
