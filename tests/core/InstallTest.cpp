#include <ChildProcess.h>
#include <TestProgramFolder.h>

#include <DbConnection.h>
#include <PasswordHash.h>
#include <UsersDatabase.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

namespace {

struct AdminRun
{
    int exitCode = -1;
    QString output;
};

AdminRun runAdmin(const TestProgramFolder &folder, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(folder.file(QStringLiteral("qarvel-admin")), arguments);
    AdminRun run;
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    else
        process.kill();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

std::optional<QString> storedPassword(const TestProgramFolder &folder, const QString &user)
{
    DbConnection db;
    db.SetDatabasePath(folder.file(QStringLiteral("database/users.mdb")));
    const auto record = SelectUserByName(db, user);
    return record ? record->UserPassword : std::nullopt;
}

TEST(InstalledFolder, HasItsOwnPrivateSaltAndAnAdminWithoutPassword)
{
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error());
    for (const char *file : {"qarvel", "qarvel-admin", "database/users.mdb", "database/protocols.xml"})
        EXPECT_TRUE(QFileInfo::exists(folder.file(QString::fromLatin1(file)))) << file;

    const QString saltPath = folder.file(QStringLiteral("database/password.salt"));
    ASSERT_TRUE(QFileInfo::exists(saltPath));
    EXPECT_EQ(QFileInfo(saltPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                   | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QByteArray salt = ReadPasswordSalt(saltPath);

    const TestProgramFolder other;
    ASSERT_TRUE(other.ok()) << qPrintable(other.error());
    EXPECT_NE(ReadPasswordSalt(other.file(QStringLiteral("database/password.salt"))), salt);

    const auto admin = storedPassword(folder, QStringLiteral("admin"));
    EXPECT_FALSE(admin) << "no password is set until the installer sets one";
}

TEST(InstalledFolder, AdminToolAddsUsersAndSetsPasswordsWithTheFoldersSalt)
{
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error());
    const QByteArray salt = ReadPasswordSalt(folder.file(QStringLiteral("database/password.salt")));

    AdminRun run = runAdmin(folder, {QStringLiteral("add-user"), QStringLiteral("demo"), QStringLiteral("demo"),
                                QStringLiteral("--first"), QStringLiteral("Dee"), QStringLiteral("--last"),
                                QStringLiteral("Mo")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.output);
    EXPECT_EQ(storedPassword(folder, QStringLiteral("demo")), HashPasswordWithSalt(QStringLiteral("demo"), salt));

    DbConnection db;
    db.SetDatabasePath(folder.file(QStringLiteral("database/users.mdb")));
    const auto demo = SelectUserByName(db, QStringLiteral("demo"));
    ASSERT_TRUE(demo);
    EXPECT_EQ(demo->Names.GivenName, QStringLiteral("Dee"));
    EXPECT_EQ(demo->Names.FamilyName, QStringLiteral("Mo"));
    EXPECT_TRUE(SelectViewing(db, demo->ID));
    EXPECT_EQ(SelectPresets(db, demo->ID).size(), 1);
    db.Close();

    run = runAdmin(folder, {QStringLiteral("add-user"), QStringLiteral("demo"), QStringLiteral("other")});
    EXPECT_EQ(run.exitCode, 1) << "an existing user is not added twice";
    run = runAdmin(folder, {QStringLiteral("add-user"), QStringLiteral("../evil"), QStringLiteral("x")});
    EXPECT_EQ(run.exitCode, 2) << "a user name must be usable as a profile folder name";

    run = runAdmin(folder, {QStringLiteral("set-password"), QStringLiteral("admin"), QStringLiteral("s3cret")});
    ASSERT_EQ(run.exitCode, 0) << qPrintable(run.output);
    EXPECT_EQ(storedPassword(folder, QStringLiteral("admin")), HashPasswordWithSalt(QStringLiteral("s3cret"), salt));
    run = runAdmin(folder, {QStringLiteral("set-password"), QStringLiteral("nobody"), QStringLiteral("x")});
    EXPECT_EQ(run.exitCode, 1);

    // A re-install keeps the users and the salt.
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), TestBuildDir(), QStringLiteral("--prefix"),
                                            folder.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().constData();
    EXPECT_EQ(ReadPasswordSalt(folder.file(QStringLiteral("database/password.salt"))), salt);
    EXPECT_EQ(storedPassword(folder, QStringLiteral("demo")), HashPasswordWithSalt(QStringLiteral("demo"), salt));
}

TEST(InstalledFolder, QarvelStartsCreatesProfilesAndKeepsRunningOnItsLoginWindow)
{
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error());
    const QString profiles = folder.file(QStringLiteral("profiles"));
    ASSERT_FALSE(QFileInfo::exists(profiles));

    ChildProcess qarvel;
    ASSERT_TRUE(qarvel.start(folder.file(QStringLiteral("qarvel")), {}, folder.path())) << qPrintable(qarvel.error());
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo(profiles).isDir() && clock.elapsed() < 15000 && qarvel.isRunning())
        QThread::msleep(50);
    EXPECT_TRUE(QFileInfo(profiles).isDir()) << qPrintable(qarvel.output());
    QThread::msleep(1000);
    EXPECT_TRUE(qarvel.isRunning()) << "with no window shown the program would have ended: "
                                    << qPrintable(qarvel.output());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Logs/Error.log"))));
    qarvel.stop();
}

} // namespace
