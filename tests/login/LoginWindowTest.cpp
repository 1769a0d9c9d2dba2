// The login window around the login: its fields, messages, progress and the
// timer that hands over to the main windows.
#include "LoginFixture.h"

#include <LoginSequence.h>
#include <SiblingPrograms.h>
#include <cUser.h>

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

namespace {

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
        login->txtUser()->setText(user);
        login->txtPass()->setText(password);
    }
    void click() { QTest::mouseClick(login->btnLogin(), Qt::LeftButton); }
    bool fieldsEnabled() const
    {
        return login->txtUser()->isEnabled() && login->txtPass()->isEnabled() && login->btnLogin()->isEnabled() &&
               login->btnShutDown()->isEnabled();
    }
};

TEST_F(LoginWindow, EmptyFieldsAreAskedForAndNothingElseHappens)
{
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
    EXPECT_FALSE(gUsersConnection->IsOpen()) << "no database access without both fields";
}

TEST_F(LoginWindow, UnknownUserAndWrongPasswordGiveTheSameMessageAndTheFieldsBack)
{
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
        EXPECT_EQ(login->txtPass()->text(), password) << "the password box keeps its text";
        EXPECT_EQ(login->txtUser()->selectedText(), user);
        EXPECT_FALSE(login->Timer1()->isActive());
    }
}

TEST_F(LoginWindow, SuccessArmsTheTimerWhichHandsOverOnce)
{
    int handedOver = 0;
    bool timerActiveInHandler = true;
    SetAfterLoginHandler([&] {
        ++handedOver;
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
    QTest::qWait(20);
    EXPECT_EQ(handedOver, 1);
    EXPECT_FALSE(timerActiveInHandler) << "the timer stops itself before the hand-over";
}

TEST_F(LoginWindow, EnterMovesToThePasswordAndThenLogsIn)
{
    login->activateWindow();
    login->txtUser()->setFocus();
    QTest::keyClicks(login->txtUser(), QStringLiteral("alice"));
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

TEST_F(LoginWindow, AFailureBeforeThePasswordWasCheckedShowsNothing)
{
    QFile::remove(usersDatabase());
    type(QStringLiteral("alice"), QStringLiteral("secret"));
    click();
    EXPECT_TRUE(messages->shown.empty());
    EXPECT_TRUE(fieldsEnabled());
    EXPECT_TRUE(login->ProgressBar1()->isHidden());
    EXPECT_TRUE(logText().contains(QStringLiteral("SplashForm btnLogin_Click")));
}

} // namespace
