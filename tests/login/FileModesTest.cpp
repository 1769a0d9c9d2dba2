// What the programs create is for the workstation's account only: the users
// database of a fresh program folder, the profiles folder, and a user's
// profile after a login and the registration of a received image. The test
// process runs with the usual umask 022, so each program must set its own.
#include "InstalledFolderFixture.h"

#include <OwnerOnlyFiles.h>
#include <ProcessController.h>
#include <SiblingPrograms.h>
#include <cUser.h>

#include <ChildProcess.h>
#include <DicomFixtureBuilder.h>
#include <TestProgramFolder.h>

#include <QDirIterator>
#include <QLineEdit>
#include <QPushButton>
#include <QFileInfo>
#include <QtTest/QTest>

#include <sys/stat.h>

namespace {

// The permission bits of a file or folder (not following a link).
mode_t modeOf(const QString &path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return 07777;
    return info.st_mode & 07777;
}

// Runs with a permissive umask, as a desktop session starts programs.
class PermissiveUmask
{
public:
    PermissiveUmask() : m_old(::umask(022)) {}
    ~PermissiveUmask() { ::umask(m_old); }

private:
    mode_t m_old;
};

using ProfileModes = InstalledFolderFixture;

TEST(FreshProgramFolder, TheUsersDatabaseAndTheProfilesFolderAreTheAccountsAlone)
{
    const PermissiveUmask umask;
    const TestProgramFolder folder;
    ASSERT_TRUE(folder.ok()) << qPrintable(folder.error());
    EXPECT_EQ(modeOf(folder.file(QStringLiteral("database/users.mdb"))), 0600u);
    EXPECT_EQ(modeOf(folder.file(QStringLiteral("database/password.salt"))), 0600u);

    const QString profiles = folder.file(QStringLiteral("profiles"));
    ChildProcess qarvel;
    ASSERT_TRUE(qarvel.start(folder.file(QStringLiteral("qarvel")), {}, folder.path())) << qPrintable(qarvel.error());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(profiles).isDir(); }, 15000)) << qPrintable(qarvel.output());
    qarvel.stop();
    EXPECT_EQ(modeOf(profiles), 0700u);
}

TEST_F(ProfileModes, AProfileAfterALoginAndARegistrationIsTheUsersAlone)
{
    const PermissiveUmask umask;
    // The workstation's own start sets the mode for what the login makes.
    MakeNewFilesOwnerOnly();
    SplashForm &login = DefaultSplashForm();
    login.txtUser()->setText(QStringLiteral("demo"));
    login.txtPass()->setText(QStringLiteral("demo"));
    QTest::mouseClick(login.btnLogin(), Qt::LeftButton);
    ASSERT_TRUE(gCurrentUser) << (messages->shown.empty() ? "" : qPrintable(messages->shown.front().text));
    // The registrar and the receiver start again from a session with the
    // permissive umask: they set their own.
    StopDatabaseService();
    StopReceiverService();
    ::umask(022);
    ASSERT_TRUE(RelaunchDatabaseService());
    ASSERT_TRUE(LaunchImageReceiver());

    const auto sent = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("M1"),
                                                                           QStringLiteral("MODE^TEST"));
    ASSERT_TRUE(sendToReceiver(sent)) << "the receiver did not take the image";
    ASSERT_TRUE(registered(sent));

    const QString profile = root + QStringLiteral("profiles/demo");
    const QString study = profile + QStringLiteral("/images/") + sent.studyUidValue();
    struct Expected
    {
        QString path;
        mode_t mode;
    };
    const Expected expected[] = {
        {profile, 0700},
        {profile + QStringLiteral("/qarveldat.mdb"), 0600},
        {profile + QStringLiteral("/protocols.xml"), 0600},
        {profile + QStringLiteral("/images"), 0700},
        {profile + QStringLiteral("/backup"), 0700},
        {study, 0700},
        {study + QLatin1Char('/') + sent.instanceUidValue() + QStringLiteral(".dcm"), 0600},
        {study + QLatin1Char('/') + sent.instanceUidValue() + QStringLiteral(".jpg"), 0600},
    };
    for (const Expected &e : expected)
        EXPECT_EQ(modeOf(e.path), e.mode) << qPrintable(e.path);
    // Nothing in the profile or the inbound folder is open to other accounts.
    for (const QString &top : {profile, root + QStringLiteral("temp"), root + QStringLiteral("Logs")}) {
        QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            EXPECT_EQ(modeOf(path) & 077, 0u) << qPrintable(path);
        }
    }
}

} // namespace
