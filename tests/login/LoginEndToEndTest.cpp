// The whole road on an installed program folder: the demo user logs in on
// the login window, the real registrar and receiver are started, and images
// dropped into the inbound folder or sent to the receiver end up in the
// demo user's study database.
#include "InstalledFolderFixture.h"
#include "LoginFixture.h"

#include <LoginSequence.h>
#include <ProcessController.h>
#include <SiblingPrograms.h>
#include <SiblingWatch.h>
#include <cUser.h>

#include <ChildProcess.h>
#include <DicomFixtureBuilder.h>
#include <TestProgramFolder.h>

#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace {

using LoginEndToEnd = InstalledFolderFixture;

TEST_F(LoginEndToEnd, TheDemoUsersImagesReachTheirStudyDatabase)
{
    SplashForm &login = DefaultSplashForm();
    login.show();
    login.txtUser()->setText(QStringLiteral("demo"));
    login.txtPass()->setText(QStringLiteral("demo"));
    QTest::mouseClick(login.btnLogin(), Qt::LeftButton);
    ASSERT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    ASSERT_TRUE(login.Timer1()->isActive());
    ASSERT_TRUE(gCurrentUser);
    EXPECT_EQ(gCurrentUser->UserDir(), root + QStringLiteral("profiles/demo/"));
    // Started detached: it is ours only once it has executed the registrar.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Processes().FindProcesses(RegistrarProgram).size() == 1; }, 5000));

    // Dropped into the inbound folder in one piece (written beside it, then renamed).
    const auto dropped = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("E2E1"),
                                                                              QStringLiteral("DEMO^DROP"));
    const QString staged = dropped.writeInto(root);
    ASSERT_TRUE(QFile::rename(staged, root + QStringLiteral("temp/") + dropped.instanceUidValue() +
                                          QStringLiteral(".dcm")));
    ASSERT_TRUE(registered(dropped));

    // Sent to the receiver that the login started.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Processes().FindProcesses(ReceiverProgram).size() == 1; }, 5000));
    const auto sent = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("E2E2"),
                                                                           QStringLiteral("DEMO^SENT"));
    ASSERT_TRUE(sendToReceiver(sent)) << "the receiver did not take the image";
    ASSERT_TRUE(registered(sent));

    StopDatabaseService();
    StopReceiverService();
    EXPECT_TRUE(Processes().FindProcesses(RegistrarProgram).isEmpty());
    EXPECT_TRUE(Processes().FindProcesses(ReceiverProgram).isEmpty());
}

TEST_F(LoginEndToEnd, SiblingsThatDieWhileTheUserWorksAreStartedAgainUntilLogOff)
{
    DefaultSplashForm();   // its load makes the users connection
    ASSERT_EQ(LogIn(QStringLiteral("demo"), QStringLiteral("demo")), LoginResult::LoggedIn);
    ProcessController &processes = Processes();
    for (const QString &program : {ReceiverProgram, RegistrarProgram}) {
        SCOPED_TRACE(qPrintable(program));
        QList<qint64> before;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (before = processes.FindProcesses(program)).size() == 1; }, 5000));
        // A crash, as the kernel ends a process that faults.
        ASSERT_TRUE(processes.Signal(before.front(), program, ProcessController::StopSignal::Kill));
        QList<qint64> after;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                after = processes.FindProcesses(program);
                return after.size() == 1 && after.front() != before.front();
            },
            SiblingWatchIntervalMs * 5))
            << "not started again";
        QFile log(root + QStringLiteral("Logs/Error.log"));
        ASSERT_TRUE(log.open(QIODevice::ReadOnly));
        EXPECT_TRUE(log.readAll().contains((program + QStringLiteral(" is not running while a user is logged in")).toUtf8()));
    }

    // The new pair works: a sent image is received and registered.
    const auto sent = fixtures::DicomFixtureBuilder().size(64, 80).patient(QStringLiteral("E2E3"),
                                                                           QStringLiteral("DEMO^AGAIN"));
    ASSERT_TRUE(sendToReceiver(sent)) << "the restarted receiver did not take the image";
    EXPECT_TRUE(registered(sent));

    // Log-off stops them for good.
    StopDatabaseService();
    StopReceiverService();
    QTest::qWait(SiblingWatchIntervalMs * 3);
    EXPECT_TRUE(processes.FindProcesses(RegistrarProgram).isEmpty());
    EXPECT_TRUE(processes.FindProcesses(ReceiverProgram).isEmpty());
}

} // namespace
