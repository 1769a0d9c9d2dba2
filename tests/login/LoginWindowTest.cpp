// The login window around the login: its fields, messages, progress and the
// timer that hands over to the main windows.
#include "LoginFixture.h"

#include <LoginSequence.h>
#include <SiblingPrograms.h>
#include <SiblingWatch.h>
#include <cUser.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace {

// The fixture shows the window, so focus, visibility and key events behave as they do for a user.
class LoginWindow : public LoginFixture
{
protected:
    void SetUp() override
    {
        LoginFixture::SetUp();
        login->show();
    }
    void type(const QString &user, const QString &password)
    {
        // type sets the texts directly, without key events, so Enter handling is not triggered.
        login->txtUser()->setText(user);
        login->txtPass()->setText(password);
    }
    void click() { QTest::mouseClick(login->btnLogin(), Qt::LeftButton); }
    // True when all four inputs are enabled again, which is the state the window returns to after
    // every failure.
    bool fieldsEnabled() const
    {
        return login->txtUser()->isEnabled() && login->txtPass()->isEnabled() && login->btnLogin()->isEnabled() &&
               login->btnShutDown()->isEnabled();
    }
};

TEST_F(LoginWindow, EmptyFieldsAreAskedForAndNothingElseHappens)
{
    // An empty user name is asked for first, even when the password is empty too. A missing field
    // is only an Information message.
    for (const auto &[user, password, text] :
         {std::tuple{QString(), QStringLiteral("secret"), QStringLiteral("Please enter a user name!")},
          std::tuple{QString(), QString(), QStringLiteral("Please enter a user name!")},
          std::tuple{QStringLiteral("alice"), QString(), QStringLiteral("Please enter a password!")}}) {
        messages->shown.clear();
        type(user, password);
        click();
        ASSERT_EQ(messages->shown.size(), 1u);
        EXPECT_EQ(messages->shown[0].text, text);
        EXPECT_EQ(messages->shown[0].icon, MessageIcon::Information);
        EXPECT_EQ(messages->shown[0].title, QStringLiteral("Pellinor"));
        EXPECT_TRUE(fieldsEnabled());
        EXPECT_TRUE(login->ProgressBar1()->isHidden());
    }
    // The users connection is never opened while a field is empty.
    EXPECT_FALSE(gUsersConnection->IsOpen()) << "no database access without both fields";
}

TEST_F(LoginWindow, UnknownUserAndWrongPasswordGiveTheSameMessageAndTheFieldsBack)
{
    // An unknown user and a wrong password give the same text, so the message does not tell which
    // part was wrong.
    for (const auto &[user, password] : {std::pair{QStringLiteral("carol"), QStringLiteral("secret")},
                                         std::pair{QStringLiteral("alice"), QStringLiteral("wrong")}}) {
        messages->shown.clear();
        type(user, password);
        click();
        ASSERT_EQ(messages->shown.size(), 1u);
        EXPECT_EQ(messages->shown[0].text, QStringLiteral("Failed to verify your login information"));
        EXPECT_EQ(messages->shown[0].icon, MessageIcon::Critical);
        EXPECT_EQ(messages->shown[0].title, QStringLiteral("Pellinor"));
        EXPECT_TRUE(fieldsEnabled());
        EXPECT_TRUE(login->ProgressBar1()->isHidden());
        // The password stays in its box, and the user name is selected so that typing replaces it.
        EXPECT_EQ(login->txtPass()->text(), password) << "the password box keeps its text";
        EXPECT_EQ(login->txtUser()->selectedText(), user);
        EXPECT_FALSE(login->Timer1()->isActive());
    }
}

// After a success, the timer runs at 2500 ms with the inputs disabled and the progress bar shown.
// When it fires, it stops itself and then calls the after-login handler once.
TEST_F(LoginWindow, SuccessArmsTheTimerWhichHandsOverOnce)
{
    int handedOver = 0;
    bool timerActiveInHandler = true;
    SetAfterLoginHandler([&] {
        ++handedOver;
        // Records whether the timer is still active at the moment of the hand-over.
        timerActiveInHandler = login->Timer1()->isActive();
    });
    type(QStringLiteral("alice"), QStringLiteral("secret"));
    click();
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_TRUE(login->Timer1()->isActive());
    EXPECT_EQ(login->Timer1()->interval(), 2500);
    EXPECT_FALSE(login->txtUser()->isEnabled());
    EXPECT_FALSE(login->btnLogin()->isEnabled());
    EXPECT_FALSE(login->btnShutDown()->isEnabled());
    EXPECT_TRUE(login->ProgressBar1()->isVisible());
    ASSERT_TRUE(gCurrentUser);

    login->Timer1()->setInterval(1);   // no need to sit out the 2500 ms
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver > 0; }, 5000));
    // The extra wait gives a second firing the chance to be counted.
    QTest::qWait(20);
    EXPECT_EQ(handedOver, 1);
    EXPECT_FALSE(timerActiveInHandler) << "the timer stops itself before the hand-over";
}

TEST_F(LoginWindow, EnterMovesToThePasswordAndThenLogsIn)
{
    // The window is activated so that setFocus and the focus moves caused by Enter take effect.
    login->activateWindow();
    login->txtUser()->setFocus();
    QTest::keyClicks(login->txtUser(), QStringLiteral("alice"));
    // Enter in the name box does not log in and arms no timer. Only Enter in the password box runs
    // the login.
    QTest::keyClick(login->txtUser(), Qt::Key_Return);
    EXPECT_TRUE(messages->shown.empty()) << "Enter in the name box does not log in yet";
    EXPECT_FALSE(login->Timer1()->isActive());
    QTest::keyClicks(login->txtPass(), QStringLiteral("secret"));
    QTest::keyClick(login->txtPass(), Qt::Key_Return);
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_TRUE(login->Timer1()->isActive()) << "Enter in the password box logged in";
    ASSERT_TRUE(gCurrentUser);
}

TEST_F(LoginWindow, AFailureAfterThePasswordMatchedIsShownAndTheFieldsComeBack)
{
    // A first preset with no numbers makes the login Incomplete after the password matched. One
    // Critical message follows, the fields come back, and both siblings are stopped.
    usersSql(QStringLiteral("UPDATE tblPresets SET wl_func_1 = 'wide,low' WHERE KeyUserID = ?"), {aliceId});
    type(QStringLiteral("alice"), QStringLiteral("secret"));
    click();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, LoginIncompleteMessage());
    EXPECT_EQ(messages->shown[0].icon, MessageIcon::Critical);
    EXPECT_TRUE(fieldsEnabled());
    EXPECT_TRUE(login->ProgressBar1()->isHidden());
    EXPECT_FALSE(login->Timer1()->isActive());
    EXPECT_EQ(processes->running(RegistrarProgram), 0);
    EXPECT_EQ(processes->running(ReceiverProgram), 0);
}

// What cannot be read, and the path the log line names.
enum class Unreadable { UsersDatabaseMissing, UsersDatabaseNoDatabase, SaltMissing, SaltDamaged };

// The login-window tests are run once for each way the users database or the password salt can be
// unreadable.
class UnreadableAtLogin : public LoginWindow, public ::testing::WithParamInterface<Unreadable>
{
protected:
    QString salt() const { return root + QStringLiteral("database/password.salt"); }
    // damage applies the parameter's damage and returns the path that the single log line has to
    // name.
    QString damage()
    {
        switch (GetParam()) {
        case Unreadable::UsersDatabaseMissing:
            QFile::remove(usersDatabase());
            return usersDatabase();
        case Unreadable::UsersDatabaseNoDatabase:
            // The file exists but holds only 4096 bytes of 'x', so it is not a database.
            writeFile(usersDatabase(), QByteArray(4096, 'x'));
            return usersDatabase();
        case Unreadable::SaltMissing:
            SetPasswordSaltForTesting(QByteArray());   // the folder's salt file, which is not there
            return salt();
        case Unreadable::SaltDamaged:
            SetPasswordSaltForTesting(QByteArray());
            // The salt file then exists but holds only five bytes.
            writeFile(salt(), "short");
            return salt();
        }
        // No enumerator reaches this line, but it keeps every path returning a value.
        return {};
    }
};

TEST_P(UnreadableAtLogin, FailsTheLoginVisiblyAndIsLogged)
{
    // Each kind of damage gives the same message as a wrong password, and the focus returns to the
    // user box.
    const QString named = damage();
    type(QStringLiteral("alice"), QStringLiteral("secret"));
    click();
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_EQ(messages->shown[0].text, QStringLiteral("Failed to verify your login information"));
    EXPECT_EQ(messages->shown[0].icon, MessageIcon::Critical);
    EXPECT_TRUE(fieldsEnabled());
    EXPECT_TRUE(login->ProgressBar1()->isHidden());
    EXPECT_FALSE(login->Timer1()->isActive());
    EXPECT_EQ(login->focusWidget(), login->txtUser());
    // Log lines end in CRLF. Empty parts are dropped, so a trailing line break does not count as a
    // line.
    const QStringList lines = logText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 1) << logText().toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("SplashForm btnLogin_Click")));
    EXPECT_TRUE(lines[0].contains(named)) << lines[0].toStdString();
    EXPECT_FALSE(gCurrentUser);
    EXPECT_TRUE(processes->events.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(UsersDatabaseAndSalt, UnreadableAtLogin,
                         ::testing::Values(Unreadable::UsersDatabaseMissing, Unreadable::UsersDatabaseNoDatabase,
                                           Unreadable::SaltMissing, Unreadable::SaltDamaged));

TEST_F(LoginWindow, TheFocusGoesToTheFieldThatWasAskedFor)
{
    // Whichever field is empty gets the focus, whatever had it before: the other field or the
    // button.
    for (const auto &[user, password, field] :
         {std::tuple{QString(), QStringLiteral("secret"), QStringLiteral("txtUser")},
          std::tuple{QStringLiteral("alice"), QString(), QStringLiteral("txtPass")}}) {
        type(user, password);
        // Where the focus was before: the other field, or the button itself.
        for (QWidget *before : {static_cast<QWidget *>(login->txtUser()), static_cast<QWidget *>(login->txtPass()),
                                static_cast<QWidget *>(login->btnLogin())}) {
            before->setFocus();
            // click() on the button emits the click without mouse events, so the focus set just
            // before is still in place when the handler runs.
            login->btnLogin()->click();
            ASSERT_TRUE(login->focusWidget());
            EXPECT_EQ(login->focusWidget()->objectName(), field) << qPrintable(before->objectName());
        }
    }
}

// The window is closed during the 2500 ms hand-over, and it accepts the close.
TEST_F(LoginWindow, ClosingTheWindowDuringTheHandOverStopsTheSiblingsAndEndsTheSession)
{
    int handedOver = 0;
    SetAfterLoginHandler([&] { ++handedOver; });
    type(QStringLiteral("alice"), QStringLiteral("secret"));
    click();
    ASSERT_TRUE(login->Timer1()->isActive());
    ASSERT_EQ(processes->running(RegistrarProgram), 1);
    ASSERT_EQ(processes->running(ReceiverProgram), 1);

    EXPECT_TRUE(login->close());
    // The timer stops and both siblings are stopped and no longer watched. The user is cleared,
    // and the hand-over handler never runs.
    EXPECT_FALSE(login->Timer1()->isActive());
    EXPECT_EQ(processes->running(RegistrarProgram), 0);
    EXPECT_EQ(processes->running(ReceiverProgram), 0);
    EXPECT_FALSE(IsSiblingWatched(RegistrarProgram)) << "nothing starts them again";
    EXPECT_FALSE(IsSiblingWatched(ReceiverProgram));
    EXPECT_FALSE(gCurrentUser);
    // The wait gives any pending timer time to fire, so a late hand-over would be counted.
    QTest::qWait(50);
    EXPECT_EQ(handedOver, 0);
}

TEST_F(LoginWindow, ClosingTheWindowWhileTheLoginRunsEndsTheSessionItOpens)
{
    int handedOver = 0;
    SetAfterLoginHandler([&] { ++handedOver; });
    // The registrar restart lets window events in: a close arrives there.
    bool closedDuringLogin = true;
    processes->onStart = [&](const QString &program) {
        if (program == RegistrarProgram)
            closedDuringLogin = login->close();
    };
    type(QStringLiteral("alice"), QStringLiteral("secret"));
    click();
    EXPECT_FALSE(closedDuringLogin) << "the login finishes its step first";
    EXPECT_TRUE(login->isHidden());
    EXPECT_FALSE(login->Timer1()->isActive());
    EXPECT_EQ(processes->running(RegistrarProgram), 0);
    EXPECT_EQ(processes->running(ReceiverProgram), 0);
    EXPECT_FALSE(IsSiblingWatched(ReceiverProgram));
    EXPECT_FALSE(gCurrentUser);
    QTest::qWait(50);
    EXPECT_EQ(handedOver, 0);
}

TEST_F(LoginWindow, ClosingAfterAFailedHandOverStillStopsTheSiblings)
{
    // The handler leaves the login window open, as if the main windows never appeared.
    SetAfterLoginHandler([] {});   // the main windows never came up
    type(QStringLiteral("alice"), QStringLiteral("secret"));
    click();
    login->Timer1()->setInterval(1);
    // The timer has stopped, so the hand-over has already run. Closing must still stop both
    // siblings.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !login->Timer1()->isActive(); }, 5000));
    ASSERT_TRUE(login->isVisible());
    ASSERT_EQ(processes->running(ReceiverProgram), 1);
    login->close();
    EXPECT_EQ(processes->running(RegistrarProgram), 0);
    EXPECT_EQ(processes->running(ReceiverProgram), 0);
}

// A close with no login stops nothing, so a receiver that was already running keeps its process
// id.
TEST_F(LoginWindow, ClosingTheIdleWindowLeavesAReceiverThatRunsAlone)
{
    const qint64 receiver = processes->addRunning(ReceiverProgram);
    login->close();
    EXPECT_EQ(processes->FindProcesses(ReceiverProgram), QList<qint64>({receiver}));
    EXPECT_TRUE(processes->events.isEmpty());
}

} // namespace
