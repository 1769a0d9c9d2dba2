/*
 * Carries out the admin commands on the program folder. RunAdminCommand picks init, set-password
 * or add-user by the first argument and the argument count, and anything else gets the usage text
 * with code 2. init creates or keeps the users database and the salt file and limits the database
 * files to the owner. The other two commands refuse to run until both of those exist. An AppError
 * thrown anywhere becomes one escaped line in err with code 1.
 */
#include "AdminCommands.h"

#include <AppError.h>
#include <DbConnection.h>
#include <DicomUid.h>
#include <LogText.h>
#include <PasswordHash.h>
#include <ProgramFolder.h>
#include <UserAdministration.h>
#include <UsersDatabase.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

namespace {

const QString kUsage = QStringLiteral(
    "usage: qarvel-admin init\n"
    "       qarvel-admin set-password <user> <password>\n"
    "       qarvel-admin add-user <user> <password> [--first <given name>] [--last <family name>]\n"
    "A password of \"-\" is read from the first line of standard input.\n");

QString usersDatabasePath()
{
    // The users database lies under database/ in the program folder. init creates that folder, and
    // requireInitialised checks for the file.
    return QDir(ProgramFolder()).filePath(QStringLiteral("database/users.mdb"));
}

// A user name as a message shows it: a control character in a name typed or
// pasted at the shell would otherwise act on the administrator's terminal, or
// hide between characters that look the same.
QString shownName(const QString &userName)
{
    return EscapeControlCharacters(userName);
}

QString passwordArgument(const QString &argument)
{
    // Only an exact "-" reads standard input, and just its first line. An empty line there gives
    // an empty password, which both callers refuse with code 2.
    if (argument != QLatin1String("-"))
        return argument;
    QTextStream in(stdin);
    return in.readLine();
}

void requireInitialised()
{
    // Both the users database and the salt file must exist. Otherwise an AppError asks the
    // administrator to run init, and RunAdminCommand turns it into code 1.
    if (!QFileInfo::exists(usersDatabasePath()) || !QFileInfo::exists(PasswordSaltPath()))
        throw AppError(ErrorNumber::FileNotFound,
                       QStringLiteral("%1 is not set up; run \"qarvel-admin init\" first").arg(ProgramFolder()));
}

int init(QString &out)
{
    const QDir folder(ProgramFolder());
    // mkpath also succeeds when the folder already exists, so running init a second time goes on.
    if (!folder.mkpath(QStringLiteral("database")))
        throw AppError(ErrorNumber::PathNotFound,
                       QStringLiteral("Cannot create %1").arg(folder.filePath(QStringLiteral("database"))));
    const QString users = usersDatabasePath();
    // An existing database is kept as it is, with its users. Only the permissions below are
    // applied to it again.
    if (QFileInfo::exists(users)) {
        out += QStringLiteral("Kept %1\n").arg(users);
    } else {
        CreateUsersDatabaseTemplate(users);
        out += QStringLiteral("Created %1\n").arg(users);
    }
    // The password hashes are for the workstation's account only, also in a
    // users database kept from an earlier install.
    for (const QString &file : {users, users + QStringLiteral("-wal"), users + QStringLiteral("-shm")})
        if (QFileInfo::exists(file) && !QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw AppError(ErrorNumber::PermissionDenied, QStringLiteral("Cannot make %1 private").arg(file));
    // CreatePasswordSaltFile returning true is reported as a newly created file. False is reported
    // as a file that was kept.
    if (CreatePasswordSaltFile(PasswordSaltPath()))
        out += QStringLiteral("Created %1\n").arg(PasswordSaltPath());
    else
        out += QStringLiteral("Kept %1\n").arg(PasswordSaltPath());
    return 0;
}

int setPassword(const QString &userName, const QString &password, QString &out, QString &err)
{
    requireInitialised();
    if (password.isEmpty()) {
        err += QStringLiteral("The password may not be empty.\n");
        return 2;
    }
    DbConnection db;
    db.SetDatabasePath(usersDatabasePath());
    const auto user = SelectUserByName(db, userName);
    if (!user) {
        err += QStringLiteral("No user named \"%1\".\n").arg(shownName(userName));
        return 1;
    }
    // Replaces the stored hash of the user found by name, using the ID from that lookup.
    UpdateUserPassword(db, user->ID, HashPassword(password));
    out += QStringLiteral("Password of \"%1\" set.\n").arg(shownName(userName));
    return 0;
}

int addUser(const QStringList &args, QString &out, QString &err)
{
    requireInitialised();
    UserNames names;
    // RunAdminCommand passes at least two arguments here, so the name and the password are always
    // present.
    names.UserName = args.at(0);
    const QString password = passwordArgument(args.at(1));
    // Options come in pairs. A trailing option without a value, or an unknown option, gives the
    // usage text and code 2. A repeated option keeps its last value.
    for (int i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            err += kUsage;
            return 2;
        }
        if (args.at(i) == QLatin1String("--first"))
            names.GivenName = args.at(i + 1);
        else if (args.at(i) == QLatin1String("--last"))
            names.FamilyName = args.at(i + 1);
        else {
            err += kUsage;
            return 2;
        }
    }
    // The user name becomes the name of the profile folder.
    if (const auto refusal = UserNameRefusal(names.UserName)) {
        err += QStringLiteral("\"%1\" cannot be a user name. %2\n").arg(shownName(names.UserName), *refusal);
        return 2;
    }
    if (password.isEmpty()) {
        err += QStringLiteral("The password may not be empty.\n");
        return 2;
    }
    DbConnection db;
    db.SetDatabasePath(usersDatabasePath());
    // A name already taken is refused with code 1 before anything is written.
    if (SelectUserIdByName(db, names.UserName)) {
        err += QStringLiteral("A user named \"%1\" exists already.\n").arg(shownName(names.UserName));
        return 1;
    }
    // The hash is computed before the user row is added, so a failure while hashing leaves no user
    // behind without a password.
    const QString digest = HashPassword(password);
    const qint32 id = AddUserWithDefaults(db, names);
    UpdateUserPassword(db, id, digest);
    out += QStringLiteral("User \"%1\" added (ID %2).\n").arg(shownName(names.UserName), QString::number(id));
    return 0;
}

} // namespace

int RunAdminCommand(const QStringList &arguments, QString &out, QString &err)
{
    try {
        // value(0) gives an empty string when no arguments are given, which matches no command and
        // falls through to the usage text.
        const QString command = arguments.value(0);
        if (command == QLatin1String("init") && arguments.size() == 1)
            return init(out);
        if (command == QLatin1String("set-password") && arguments.size() == 3)
            return setPassword(arguments.at(1), passwordArgument(arguments.at(2)), out, err);
        if (command == QLatin1String("add-user") && arguments.size() >= 3)
            return addUser(arguments.mid(1), out, err);
        err += kUsage;
        return 2;
    } catch (const AppError &e) {
        // It may name a path or a user as given.
        err += QStringLiteral("qarvel-admin: %1\n").arg(EscapeControlCharacters(e.description()));
        return 1;
    }
}
