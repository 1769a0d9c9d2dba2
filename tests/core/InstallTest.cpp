/*
 * Exercises freshly installed program folders end to end. Each TestProgramFolder is a new install,
 * in which the tests check the installed files, the folder's private password salt, the admin
 * tool's commands and exit codes, the main program's start-up and single-instance guard, and each
 * program's failure when the DICOM data dictionary is missing. Programs run as child processes,
 * and results are read back from exit codes, merged output, the users database and the log files
 * inside the folder. runAdmin and storedPassword serve several tests, while readText and waitFor
 * poll files that running processes write.
 */
#include <ChildProcess.h>
#include <TestProgramFolder.h>
#include <TestWait.h>

#include <DbConnection.h>
#include <IniFile.h>
#include <PasswordHash.h>
#include <UsersDatabase.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct AdminRun
{
    // -1 marks a run that timed out or did not exit normally, so it can never match an expected 0,
    // 1 or 2.
    int exitCode = -1;
    QString output;
};

AdminRun runAdmin(const TestProgramFolder &folder, const QStringList &arguments)
{
    QProcess process;
    // stdout and stderr are merged so that output carries both into failure messages.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(folder.file(QStringLiteral("qarvel-admin")), arguments);
    AdminRun run;
    // The run gets 30 s; a timeout or a crash kills the process and leaves exitCode at -1. Output
    // is read in either case, so a killed run still shows what it printed.
    if (process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    else
        process.kill();
    run.output = QString::fromLocal8Bit(process.readAll());
    return run;
}

// Returns the user's stored password field, or nullopt when no such user exists; a user without a
// password and a missing user both give nullopt.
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
    // No group or other read or write bit may be set on the salt file, so only its owner can read
    // or change it.
    EXPECT_EQ(QFileInfo(saltPath).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther
                                                   | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    const QByteArray salt = ReadPasswordSalt(saltPath);

    const TestProgramFolder other;
    ASSERT_TRUE(other.ok()) << qPrintable(other.error());
    // A second install gets a different salt, so each folder makes its own.
    EXPECT_NE(ReadPasswordSalt(other.file(QStringLiteral("database/password.salt"))), salt);

    const auto admin = storedPassword(folder, QStringLiteral("admin"));
    EXPECT_FALSE(admin) << "no password is set until the installer sets one";
}

TEST(InstalledFolder, AdminToolAddsUsersAndSetsPasswordsWithTheFoldersSalt)
{
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error());
    const QByteArray salt = ReadPasswordSalt(folder.file(QStringLiteral("database/password.salt")));

    // The stored hash must equal HashPasswordWithSalt with this folder's salt; the new user also
    // gets a viewing row and exactly one preset row.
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
    // The exit codes seen here are 0 for success, 1 for a user who already exists or is missing,
    // and 2 for a name that is refused.
    EXPECT_EQ(run.exitCode, 1) << "an existing user is not added twice";
    // The user editor's rule: a folder of its own, visible, and a name.
    for (const QString &refused : {QStringLiteral("../evil"), QStringLiteral(".hidden"), QStringLiteral("."),
                                   QStringLiteral("   "), QString()}) {
        // A parent path, a leading dot, ".", blanks and the empty name each exit with 2, and no
        // ".hidden" profile folder is left behind.
        run = runAdmin(folder, {QStringLiteral("add-user"), refused, QStringLiteral("x")});
        EXPECT_EQ(run.exitCode, 2) << qPrintable(refused) << ": " << qPrintable(run.output);
    }
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("profiles/.hidden"))));
    // 65 ASCII letters are one character too many. The 51 emoji are 51 code points but 204 UTF-8
    // bytes, over the 200-byte limit.
    for (const QString &tooLong : {QString(65, 'u'), QString::fromUcs4(U"\U0001F600").repeated(51)}) {
        run = runAdmin(folder, {QStringLiteral("add-user"), tooLong, QStringLiteral("x")});
        EXPECT_EQ(run.exitCode, 2) << "a user name is at most 64 characters and 200 bytes";
        EXPECT_TRUE(run.output.contains(QStringLiteral("at most 64 characters"))) << qPrintable(run.output);
    }
    // Exactly 64 ASCII characters is the largest name that is accepted.
    run = runAdmin(folder, {QStringLiteral("add-user"), QString(64, 'u'), QStringLiteral("x")});
    EXPECT_EQ(run.exitCode, 0) << qPrintable(run.output);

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

TEST(InstalledFolder, AdminToolShowsTheControlCharactersOfANameEscaped)
{
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error());
    struct Case
    {
        // Each case holds the tool's arguments, its expected exit code and the escaped text its
        // output must contain.
        QStringList arguments;
        int exitCode;
        QString shown;
    };
    // The names carry the control characters 0x01, ESC (0x1b), newline and DEL (0x7f); the output
    // must show each as \xNN.
    const QString bell = QStringLiteral("a\x01" "b"), escape = QStringLiteral("\x1b[2J"),
                  lines = QStringLiteral("one\ntwo\x7f");
    const Case cases[] = {
        {{QStringLiteral("add-user"), bell, QStringLiteral("x")}, 2, QStringLiteral("\"a\\x01b\" cannot be a user name.")},
        {{QStringLiteral("add-user"), escape, QStringLiteral("x")}, 2, QStringLiteral("\"\\x1b[2J\" cannot be a user name.")},
        {{QStringLiteral("set-password"), lines, QStringLiteral("x")}, 1, QStringLiteral("No user named \"one\\x0atwo\\x7f\".")},
    };
    for (const Case &c : cases) {
        const AdminRun run = runAdmin(folder, c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << qPrintable(run.output);
        EXPECT_TRUE(run.output.contains(c.shown)) << qPrintable(run.output);
        // Every output character must be a newline or at least 0x20 and not DEL, so even a raw tab
        // would fail.
        for (const QChar ch : run.output)
            EXPECT_TRUE(ch == QLatin1Char('\n') || (ch.unicode() >= 0x20 && ch.unicode() != 0x7F))
                << "raw control character " << int(ch.unicode()) << " in: " << qPrintable(run.output);
    }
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
    // Polls every 50 ms for up to 15 s, and stops early if the program has exited.
    while (!QFileInfo(profiles).isDir() && clock.elapsed() < 15000 && qarvel.isRunning())
        QThread::msleep(50);
    EXPECT_TRUE(QFileInfo(profiles).isDir()) << qPrintable(qarvel.output());
    // Its login window shown, it waits for events; with no window shown it
    // would have ended.
    EXPECT_TRUE(WaitUntilWaitingForEvents(qarvel.pid(), 15000)) << qPrintable(qarvel.output());
    EXPECT_TRUE(qarvel.isRunning()) << "with no window shown the program would have ended: "
                                    << qPrintable(qarvel.output());
    // A start that creates profiles and idles on its window must write no error log.
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("Logs/Error.log"))));
    qarvel.stop();
}

// Gives an empty string when the file cannot be opened, so a log that does not exist yet just
// reads as empty while polling.
QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Tests the condition before each sleep, so it returns true at once if the condition already
// holds, and false only after more than ms milliseconds; it sleeps 50 ms between checks.
bool waitFor(const std::function<bool()> &condition, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

TEST(InstalledFolder, ASecondQarvelOnTheSameFolderSaysSoAndLeavesTheFirstAlone)
{
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error());
    ChildProcess first;
    ASSERT_TRUE(first.start(folder.file(QStringLiteral("qarvel")), {}, folder.path())) << qPrintable(first.error());
    // The profiles folder appearing marks the first instance as started before the second one is
    // launched.
    ASSERT_TRUE(waitFor([&] { return QFileInfo(folder.file(QStringLiteral("profiles"))).isDir(); }, 15000))
        << qPrintable(first.output());

    ChildProcess second;
    ASSERT_TRUE(second.start(folder.file(QStringLiteral("qarvel")), {}, folder.path()));
    const QString log = folder.file(QStringLiteral("Logs/Error.log"));
    // The second start waits on its message box here; the log tells why.
    EXPECT_TRUE(waitFor([&] { return readText(log).contains(QStringLiteral("Another workstation runs from this program folder")); },
                        15000))
        << qPrintable(second.output());
    EXPECT_TRUE(first.isRunning());
    // Stopping the second instance must not take the first one down.
    second.stop();
    EXPECT_TRUE(first.isRunning()) << "the first keeps its login window";
    first.stop();

    // Once the first has gone, a new start holds the folder.
    ChildProcess third;
    ASSERT_TRUE(third.start(folder.file(QStringLiteral("qarvel")), {}, folder.path()));
    // Started, it waits for events: on its login window, or on the message
    // that another workstation runs, which the log would tell.
    EXPECT_TRUE(WaitUntilWaitingForEvents(third.pid(), 15000)) << qPrintable(third.output());
    EXPECT_TRUE(third.isRunning());
    // The log still holds the single message from the second start, so the third start did not
    // meet the guard.
    EXPECT_EQ(readText(log).count(QStringLiteral("Another workstation")), 1);
    third.stop();
}

// The toolkit reads its data dictionary from the file that DCMDICTPATH names.
class MissingDictionary : public ::testing::TestWithParam<const char *>
{
protected:
    // Both the value and whether the variable was set at all are saved, so TearDown can tell an
    // unset variable from an empty one. The variable is then pointed at a file that does not
    // exist.
    void SetUp() override
    {
        m_saved = qgetenv("DCMDICTPATH");
        m_hadOne = qEnvironmentVariableIsSet("DCMDICTPATH");
        qputenv("DCMDICTPATH", "/nonexistent/qarvel-test/dicom.dic");
    }
    // Puts the environment back exactly as it was: the old value restored, or the variable removed
    // if it had been unset.
    void TearDown() override
    {
        if (m_hadOne)
            qputenv("DCMDICTPATH", m_saved);
        else
            qunsetenv("DCMDICTPATH");
    }
    QByteArray m_saved;
    bool m_hadOne = false;
};

TEST_P(MissingDictionary, EndsTheProgramWithAReasonInItsLog)
{
    const QString program = QString::fromLatin1(GetParam());
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error());
    // The registrar looks at its store before anything else.
    QDir().mkpath(folder.file(QStringLiteral("profiles/demo/images")));
    // The store path, profiles/demo/ with its images folder made above, is written under DATABASE
    // in the folder's qarvel.ini.
    WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"),
                              folder.file(QStringLiteral("profiles/demo/")), folder.file(QStringLiteral("qarvel.ini")));

    ChildProcess child;
    ASSERT_TRUE(child.start(folder.file(program), {}, folder.path()));
    // The program must exit on its own within 20 s with a nonzero code.
    ASSERT_TRUE(child.waitForExit(20000)) << "still running without its dictionary";
    EXPECT_NE(child.exitCode(), 0);
    // qarvel logs to Error.log and the others to <name>_error.log, for example sondrix_error.log.
    const QString logName = program == QStringLiteral("qarvel") ? QStringLiteral("Error.log") : program + QStringLiteral("_error.log");
    const QString log = readText(folder.file(QStringLiteral("Logs/") + logName));
    EXPECT_TRUE(log.contains(QStringLiteral("data dictionary"))) << qPrintable(log + child.output());
    // The log's last text must name where the failure was caught: "Sub Main" for qarvel, "<name>
    // Main" for the others.
    const QString source = program == QStringLiteral("qarvel") ? QStringLiteral("Sub Main") : program + QStringLiteral(" Main");
    EXPECT_TRUE(log.trimmed().endsWith(source)) << qPrintable(log);
}

// Runs the same check for each of the three installed programs.
INSTANTIATE_TEST_SUITE_P(EachProgram, MissingDictionary, ::testing::Values("qarvel", "sondrix", "haldune"));

} // namespace
