/*
 * Checks start-up and the DICOM settings. Main creates the profiles folder, selects a monitor and
 * shows the login window centred on it, or returns false and logs when the folder cannot be made.
 * The fixture points the program folder at a temporary directory and resets app state and the
 * default splash form around each test, so globals do not carry over. LoadDicomSettings and
 * SaveDicomSettings read and write gLocalAET and gLocalPort through the ini file in that folder,
 * falling back to defaults.
 */
#include <AppState.h>
#include <SplashForm.h>
#include <Startup.h>
#include <cMonitors.h>

#include <DbConnection.h>
#include <ErrorLog.h>
#include <IniFile.h>
#include <ProgramFolder.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

class StartupTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        SetProgramFolderForTesting(m_folder.path());
        ResetAppStateForTesting();
        // Released in SetUp as well as TearDown, so each test builds its own login form.
        ReleaseDefaultSplashForm();
    }
    void TearDown() override
    {
        ReleaseDefaultSplashForm();
        ResetAppStateForTesting();
        SetProgramFolderForTesting(QString());
    }
    QString path(const QString &relative) const { return QDir(m_folder.path()).filePath(relative); }
    // Replaces the whole ini file with the given text.
    void writeIni(const QString &text)
    {
        QFile file(path(QStringLiteral("qarvel.ini")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    QString readIni()
    {
        QFile file(path(QStringLiteral("qarvel.ini")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_folder;
};

TEST_F(StartupTest, CreatesProfilesAndShowsTheLoginWindowCentredOnTheWidestMonitor)
{
    ASSERT_FALSE(QDir(path(QStringLiteral("profiles"))).exists());
    ASSERT_TRUE(Main());
    EXPECT_TRUE(QDir(path(QStringLiteral("profiles"))).exists());
    // Main selects monitor 2, and the login frame's centre must lie within 1 pixel of that
    // monitor's work-rect centre.
    EXPECT_EQ(gSelectedMonitor, 2);

    SplashForm &login = DefaultSplashForm();
    EXPECT_TRUE(login.isVisible());
    EXPECT_EQ(login.windowTitle(), QStringLiteral("Pellinor"));
    const QRect work = gMonitors().Monitor(2)->WorkRect();
    const QPoint centre = login.frameGeometry().center();
    EXPECT_LE(qAbs(centre.x() - work.center().x()), 1);
    EXPECT_LE(qAbs(centre.y() - work.center().y()), 1);
}

TEST_F(StartupTest, ASecondStartLeavesTheProfilesFolderAlone)
{
    // An existing profiles folder with a subfolder must come through Main unchanged.
    ASSERT_TRUE(QDir(m_folder.path()).mkpath(QStringLiteral("profiles/alice")));
    ASSERT_TRUE(Main());
    EXPECT_TRUE(QDir(path(QStringLiteral("profiles/alice"))).exists());
}

TEST_F(StartupTest, AProfilesFolderThatCannotBeMadeEndsTheStartUpWithALogLine)
{
    // A plain file named profiles stops the folder being created. Main then returns false and logs
    // a line mentioning "Sub Main".
    QFile blocker(path(QStringLiteral("profiles")));   // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(Main());
    QFile log(ErrorLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(log.readAll()).contains(QStringLiteral("Sub Main")));
}

TEST_F(StartupTest, LoginWindowHasTheNamedControls)
{
    SplashForm &login = DefaultSplashForm();
    auto *user = login.findChild<QLineEdit *>(QStringLiteral("txtUser"));
    auto *pass = login.findChild<QLineEdit *>(QStringLiteral("txtPass"));
    auto *logIn = login.findChild<QPushButton *>(QStringLiteral("btnLogin"));
    auto *shutDown = login.findChild<QPushButton *>(QStringLiteral("btnShutDown"));
    auto *progress = login.findChild<QProgressBar *>(QStringLiteral("ProgressBar1"));
    auto *version = login.findChild<QLabel *>(QStringLiteral("lblVersion"));
    auto *timer = login.findChild<QTimer *>(QStringLiteral("Timer1"));
    ASSERT_TRUE(user && pass && logIn && shutDown && progress && version && timer);
    EXPECT_EQ(pass->echoMode(), QLineEdit::Password);
    EXPECT_EQ(logIn->text(), QStringLiteral("Log In"));
    EXPECT_TRUE(progress->isHidden());
    EXPECT_EQ(version->text(), QStringLiteral("Version 1.0.0.0"));
    EXPECT_EQ(timer->interval(), 2500);
    EXPECT_TRUE(timer->isSingleShot());
    EXPECT_FALSE(timer->isActive());
    // Once the form is built, the users connection exists and points at database/users.mdb in the
    // program folder, but it is not yet open.
    ASSERT_TRUE(gUsersConnection);
    EXPECT_EQ(gUsersConnection->DatabasePath(), path(QStringLiteral("database/users.mdb")));
    EXPECT_FALSE(gUsersConnection->IsOpen());
}

TEST_F(StartupTest, DicomSettingsDefaultWithoutAFile)
{
    LoadDicomSettings();
    // With no ini file the AE title is empty and the port is 705.
    EXPECT_EQ(gLocalAET, QString());
    EXPECT_EQ(gLocalPort, 705);
}

TEST_F(StartupTest, DicomSettingsAreReadFromTheFile)
{
    writeIni(QStringLiteral("[DICOM]\nLocalAET=MAMMO1\nLocalPort=11112\n"));
    LoadDicomSettings();
    EXPECT_EQ(gLocalAET, QStringLiteral("MAMMO1"));
    EXPECT_EQ(gLocalPort, 11112);
}

TEST_F(StartupTest, LongValuesComeBackWhole)
{
    // 300 characters, longer than 255, show that a value comes back whole.
    const QString title = QString(300, QLatin1Char('A'));
    writeIni(QStringLiteral("[DICOM]\nLocalAET=") + title + QStringLiteral("\nLocalPort=104\n"));
    LoadDicomSettings();
    EXPECT_EQ(gLocalAET, title) << "a value is never cut at 255 characters";
    EXPECT_EQ(gLocalPort, 104);
}

TEST_F(StartupTest, AnUnparsableLocalPortFallsBackToTheDefault)
{
    // Letters, an empty value, trailing junk, and a number too large for a 32-bit int each give
    // the default port.
    for (const QString &value : {QStringLiteral("abc"), QString(), QStringLiteral("104x"),
                                 QStringLiteral("99999999999")}) {
        writeIni(QStringLiteral("[DICOM]\nLocalAET=MAMMO1\nLocalPort=") + value + QLatin1Char('\n'));
        // Setting a non-default port first shows that the load wrote the default, rather than
        // leaving the old value in place.
        gLocalPort = 1;
        LoadDicomSettings();
        EXPECT_EQ(gLocalPort, DefaultLocalPort) << qPrintable(value);
        // A bad port does not stop the AE title from being read.
        EXPECT_EQ(gLocalAET, QStringLiteral("MAMMO1")) << "the rest of the load goes on";
    }
}

TEST_F(StartupTest, SavingWritesTheAeTitleThenThePort)
{
    gLocalAET = QStringLiteral("READER");
    gLocalPort = 104;
    SaveDicomSettings();
    const QString text = readIni();
    EXPECT_TRUE(text.contains(QStringLiteral("[DICOM]")));
    EXPECT_LT(text.indexOf(QStringLiteral("LocalAET=READER")), text.indexOf(QStringLiteral("LocalPort=104")));
    // indexOf returns -1 when the text is missing, which would also pass the order check, so this
    // confirms the AE title line is present.
    EXPECT_GE(text.indexOf(QStringLiteral("LocalAET=READER")), 0);
    // Zeroing the port before reloading proves that 104 came back from the saved file.
    gLocalPort = 0;
    LoadDicomSettings();
    EXPECT_EQ(gLocalPort, 104);
}

} // namespace
