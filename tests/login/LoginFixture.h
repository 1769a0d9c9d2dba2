/*
 * Builds a temporary program folder for the login tests and swaps the program's global services
 * for test ones. SetUp points the program at the folder, installs a RecordingMessageService and a
 * FakeProcessController (keeping raw pointers, since ownership moves to the setters), creates the
 * folders and templates, and fills the users database. The login window is created last, once the
 * users database exists. TearDown clears the same global settings. The helpers read and write
 * files, add users and run SQL on the users database through connections of their own.
 */
#pragma once

#include "FakeProcessController.h"

#include <AppState.h>
#include <PasswordHash.h>
#include <ProcessController.h>
#include <SplashForm.h>
#include <UsersDatabase.h>
#include <WorkstationClock.h>

#include <DbConnection.h>
#include <ErrorLog.h>
#include <IniFile.h>
#include <MessageService.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <RecordingMessageService.h>

#include <gtest/gtest.h>

#include <vector>

// A program folder with a users database (users "alice" and "bob", password
// "secret"), both templates in database/ and no profiles yet; the siblings
// are fakes and message boxes are recorded.
class LoginFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The trailing slash lets every path helper below append names directly.
        root = m_dir.path() + '/';
        SetProgramFolderForTesting(root);
        ResetAppStateForTesting();
        ReleaseDefaultSplashForm();
        // Set before addUser hashes the two passwords, so the stored hashes use this salt.
        SetPasswordSaltForTesting(QByteArray(63, 'k'));
        auto service = std::make_unique<RecordingMessageService>();
        messages = service.get();
        SetMessageService(std::move(service));
        auto controller = std::make_unique<FakeProcessController>();
        processes = controller.get();
        SetProcessController(std::move(controller));

        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("database")));
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("profiles")));
        // Only the file's presence matters for these bytes; they are not a real database.
        writeFile(studyTemplate(), "study database template");
        ASSERT_TRUE(QFile::copy(QStringLiteral(QARVEL_TEMPLATE_DIR "/protocols.xml"), protocolTemplate()));
        // The users table must exist before addUser inserts rows into it.
        CreateUsersDatabase(usersDatabase());
        aliceId = addUser(QStringLiteral("alice"), QStringLiteral("secret"));
        bobId = addUser(QStringLiteral("bob"), QStringLiteral("secret"));
        // The login window makes the users connection when it loads.
        login = &DefaultSplashForm();
    }

    // Clears the after-login handler and workstation clock that tests may set, along with what
    // SetUp installed.
    void TearDown() override
    {
        SetAfterLoginHandler({});
        ReleaseDefaultSplashForm();
        ResetAppStateForTesting();
        SetProcessController(nullptr);
        SetMessageService(nullptr);
        SetWorkstationClock({});
        SetPasswordSaltForTesting(QByteArray());
        SetProgramFolderForTesting(QString());
    }

    // Returns the new user's id; the password is stored as a hash, not as given, and the name
    // fields get fixed values with the family name upper-cased.
    qint32 addUser(const QString &name, const QString &password)
    {
        DbConnection db;
        db.SetDatabasePath(usersDatabase());
        UserNames names;
        names.UserName = name;
        names.FamilyName = name.toUpper();
        names.GivenName = QStringLiteral("Given");
        names.MiddleName = QStringLiteral("M");
        names.UserNamePrefix = QStringLiteral("Dr.");
        names.UserNameSuffix = QStringLiteral("PhD");
        const qint32 id = AddUserWithDefaults(db, names);
        UpdateUserPassword(db, id, HashPassword(password));
        return id;
    }

    // Runs a statement on the users database through a connection of its own.
    void usersSql(const QString &sql, const QVariantList &params = {})
    {
        DbConnection db;
        db.SetDatabasePath(usersDatabase());
        db.ExecuteNonQuery(sql, params);
    }

    // ASSERT_TRUE can only appear in a void function; on failure it returns from writeFile alone.
    static void writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Empty when the file cannot be opened, so a missing log reads as empty text.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString logText() const { return QString::fromUtf8(readFile(ErrorLogPath())); }

    QString usersDatabase() const { return root + QStringLiteral("database/users.mdb"); }
    QString studyTemplate() const { return root + QStringLiteral("database/database_default.mdb"); }
    QString protocolTemplate() const { return root + QStringLiteral("database/protocols.xml"); }
    QString profile(const QString &user) const { return root + QStringLiteral("profiles/") + user + '/'; }
    QString storeSetting() const
    {
        // Empty when the DATABASE section has no img_store_dir key.
        return ReadIniString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), QString(),
                             root + QStringLiteral("qarvel.ini"));
    }

    QTemporaryDir m_dir;
    QString root;
    SplashForm *login = nullptr;
    RecordingMessageService *messages = nullptr;
    FakeProcessController *processes = nullptr;
    qint32 aliceId = 0;
    qint32 bobId = 0;
};
