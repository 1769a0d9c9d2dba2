// The options dialog's users page with the user editor and the password
// dialog, played as a reader would.
#include "ConfigFixture.h"

#include <OptionForm.h>
#include <PasswordForm.h>
#include <UserForm.h>
#include <cUser.h>

#include <QLineEdit>
#include <QTreeWidget>

#include <memory>

namespace {

// On top of the shared fixture's accounts, setup adds admin before building the dialog, so the
// dialog's user list is filled with admin already stored.
class OptionFormUsers : public ConfigFixture
{
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        addUser(QStringLiteral("admin"), QStringLiteral("root-secret"));
        form = std::make_unique<OptionForm>();
    }
    void TearDown() override
    {
        form.reset();
        ConfigFixture::TearDown();
    }

    // The reader fills the editor's boxes that are given and presses OK.
    static ScriptedMessageService::Script editor(const QString &user, const QString &family = QStringLiteral("Doe"),
                                                 const QString &given = QStringLiteral("Jo"))
    {
        // The script plays the UserForm in place of the reader. It types the three names, presses
        // OK and reports whatever result btnOK_Click left on the dialog.
        return [=](QDialog &dialog) {
            // A reference dynamic_cast throws std::bad_cast when the scripted dialog is of another
            // type, so a script that meets the wrong dialog fails the test.
            auto &form = dynamic_cast<UserForm &>(dialog);
            form.txtUserName()->setText(user);
            form.txtFamName()->setText(family);
            form.txtGivenName()->setText(given);
            form.btnOK_Click();
            return dialog.result();
        };
    }
    // Passing two different texts exercises the dialog's match check. Equal texts go through to
    // storing the password.
    static ScriptedMessageService::Script password(const QString &first, const QString &second)
    {
        return [=](QDialog &dialog) {
            auto &form = dynamic_cast<PasswordForm &>(dialog);
            form.txtPass1()->setText(first);
            form.txtPass2()->setText(second);
            form.btnOK_Click();
            return dialog.result();
        };
    }
    // Gives the column-0 text of each top-level row, in the order the list shows them.
    QStringList listedUsers()
    {
        QStringList names;
        for (int i = 0; i < form->lvUsers()->topLevelItemCount(); ++i)
            names << form->lvUsers()->topLevelItem(i)->text(0);
        return names;
    }
    void selectUser(const QString &name)
    {
        const auto found = form->lvUsers()->findItems(name, Qt::MatchExactly);
        // A gtest ASSERT in a void helper returns only from the helper, so the calling test goes
        // on without a row selected.
        ASSERT_EQ(found.size(), 1) << qPrintable(name);
        form->lvUsers()->setCurrentItem(found.first());
    }
    // The digest is read over a connection of its own on the users database file. A missing row or
    // a NULL password both come back as an empty string.
    QString digestOf(const QString &name)
    {
        DbConnection db;
        db.SetDatabasePath(usersDatabase());
        return db.Scalar(QStringLiteral("SELECT UserPassword FROM tblUsers WHERE UserName = ?"), {name})
            .value_or(QVariant())
            .toString();
    }
    LoginResult logInAs(const QString &name, const QString &pw)
    {
        // The global users connection is closed first, so each login starts from a closed
        // connection.
        gUsersConnection->Close();
        return LogIn(name, pw);
    }

    std::unique_ptr<OptionForm> form;
};

// An added "Admin" is listed while "admin" is not, so only the exact name is hidden. Columns 1 and
// 4 of the third row carry the fixture's stored values, and UserIdOfRow gives back that row's
// account id.
TEST_F(OptionFormUsers, TheListShowsEveryAccountButAdmin)
{
    addUser(QStringLiteral("Admin"), QStringLiteral("x"));
    form = std::make_unique<OptionForm>();
    EXPECT_EQ(listedUsers(), (QStringList{"Admin", "alice", "bob"}));
    const QTreeWidgetItem *bob = form->lvUsers()->topLevelItem(2);
    EXPECT_EQ(bob->text(1), QStringLiteral("BOB"));
    EXPECT_EQ(bob->text(4), QStringLiteral("Dr."));
    EXPECT_EQ(UserForm::UserIdOfRow(bob), bobId);
}

TEST_F(OptionFormUsers, AnAddedUserGetsThePasswordSetAndCanLogIn)
{
    // The scripts run in order. Adding a user opens the editor first and then the password dialog,
    // as the recorded dialog names show.
    scripted->scripts = {editor(QStringLiteral("carol")), password(QStringLiteral("Pa55"), QStringLiteral("Pa55"))};
    form->btnAddUser_Click();
    EXPECT_EQ(scripted->dialogs, (QStringList{"UserForm", "PasswordForm"})) << "adding leads into the password";
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(listedUsers().last(), QStringLiteral("carol"));
    EXPECT_EQ(logInAs(QStringLiteral("carol"), QStringLiteral("Pa55")), LoginResult::LoggedIn);
    EXPECT_EQ(gCurrentUser->UserName(), QStringLiteral("carol"));
}

TEST_F(OptionFormUsers, APasswordDialogClosedWithoutOkStoresNothing)
{
    // The second script types a password but returns Rejected without pressing OK, as closing the
    // window would.
    scripted->scripts = {editor(QStringLiteral("carol")), [](QDialog &dialog) {
                             auto &form = dynamic_cast<PasswordForm &>(dialog);
                             form.txtPass1()->setText(QStringLiteral("typed"));
                             return int(QDialog::Rejected);   // the close box
                         }};
    form->btnAddUser_Click();
    // An empty digest means no password was stored for the new account.
    EXPECT_TRUE(digestOf(QStringLiteral("carol")).isEmpty());

    selectUser(QStringLiteral("bob"));
    const QString before = digestOf(QStringLiteral("bob"));
    // The two texts differ only in case, so the match check is case-sensitive and bob's stored
    // digest must stay as it was.
    scripted->scripts = {password(QStringLiteral("one"), QStringLiteral("One"))};
    form->btnSetPwd_Click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("Passwords does not match!")});
    EXPECT_EQ(digestOf(QStringLiteral("bob")), before);

    scripted->scripts = {password(QStringLiteral("new-secret"), QStringLiteral("new-secret"))};
    form->btnSetPwd_Click();
    EXPECT_EQ(logInAs(QStringLiteral("bob"), QStringLiteral("new-secret")), LoginResult::LoggedIn);
}

// admin is hidden from the list, yet its name stays taken. The second script would return the
// dialog's result untouched, but the recorded dialogs show it is never reached.
TEST_F(OptionFormUsers, AddingAdminIsRefusedAndItsPasswordStays)
{
    const QString digest = digestOf(QStringLiteral("admin"));
    scripted->scripts = {editor(QStringLiteral("admin")), [](QDialog &dialog) { return dialog.result(); }};
    form->btnAddUser_Click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("User name already exists!")});
    EXPECT_EQ(scripted->dialogs, QStringList{QStringLiteral("UserForm")}) << "no password dialog";
    EXPECT_EQ(digestOf(QStringLiteral("admin")), digest);
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblUsers WHERE UserName = 'admin'")), 1);
}

TEST_F(OptionFormUsers, TheLoginsInjectionNamesAreRefusedOrStoredAsTyped)
{
    const struct
    {
        QString name;
        bool taken;
    } cases[] = {{"alice'--", true}, {"x' OR '1'='1", true}, {"../evil", false}, {"a/b", false}, {".", false}};
    for (const auto &c : cases) {
        scripted->scripts = {editor(c.name), password(QStringLiteral("pw"), QStringLiteral("pw"))};
        form->btnAddUser_Click();
        EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblUsers WHERE UserName = ?"), {c.name}),
                  c.taken ? 1 : 0)
            << qPrintable(c.name);
        EXPECT_EQ(takeMessages().size(), c.taken ? 0 : 1) << qPrintable(c.name);
    }
    // Five rows: the fixture's alice and bob, admin from setup, and the two quoted names that were
    // taken.
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblUsers")), 5);
    // Logging in with a quoted name works, so the login also matches the name as typed.
    EXPECT_EQ(logInAs(QStringLiteral("alice'--"), QStringLiteral("pw")), LoginResult::LoggedIn);
    EXPECT_EQ(gCurrentUser->UserName(), QStringLiteral("alice'--"));
}

TEST_F(OptionFormUsers, EditingWithoutRenamingIsTakenAndRenamingMovesTheProfile)
{
    // Logging in as bob and then as alice leaves alice logged in while bob's account is edited.
    // The file written into bob's profile is what must follow the rename.
    ASSERT_EQ(logInAs(QStringLiteral("bob"), QStringLiteral("secret")), LoginResult::LoggedIn);
    writeFile(profile(QStringLiteral("bob")) + QStringLiteral("qarveldat.mdb"), "bob's studies");
    ASSERT_EQ(logInAs(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);

    selectUser(QStringLiteral("bob"));
    scripted->scripts = {editor(QStringLiteral("bob"), QStringLiteral("Builder"), QStringLiteral("Bob"))};
    form->btnRenameUser_Click();
    // Keeping bob's own user name is no duplicate, and the changed family name shows in column 1.
    EXPECT_TRUE(takeMessages().isEmpty()) << "the edited user's own name is no duplicate";
    EXPECT_EQ(form->lvUsers()->currentItem()->text(1), QStringLiteral("Builder"));

    // The rename to robert makes the old name fail to log in. The new name logs in with the same
    // password, and its profile folder holds bob's file.
    scripted->scripts = {editor(QStringLiteral("robert"), QStringLiteral("Builder"), QStringLiteral("Bob"))};
    form->btnRenameUser_Click();
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(listedUsers(), (QStringList{"alice", "robert"}));
    EXPECT_EQ(logInAs(QStringLiteral("bob"), QStringLiteral("secret")), LoginResult::NotVerified);
    ASSERT_EQ(logInAs(QStringLiteral("robert"), QStringLiteral("secret")), LoginResult::LoggedIn);
    EXPECT_EQ(gCurrentUser->UserDir(), profile(QStringLiteral("robert")));
    EXPECT_EQ(readFile(profile(QStringLiteral("robert")) + QStringLiteral("qarveldat.mdb")), "bob's studies");

    // robert is logged in now: renaming him is refused.
    selectUser(QStringLiteral("robert"));
    // robert is the logged-in user after the last login, so his rename is refused and the list is
    // unchanged.
    scripted->scripts = {editor(QStringLiteral("rob"), QStringLiteral("Builder"), QStringLiteral("Bob"))};
    form->btnRenameUser_Click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("The user who is logged in cannot be renamed.")});
    EXPECT_EQ(listedUsers(), (QStringList{"alice", "robert"}));
}

TEST_F(OptionFormUsers, ARemovedUserCannotLogInAndANewOneOfTheNameStartsEmpty)
{
    ASSERT_EQ(logInAs(QStringLiteral("bob"), QStringLiteral("secret")), LoginResult::LoggedIn);
    writeFile(profile(QStringLiteral("bob")) + QStringLiteral("qarveldat.mdb"), "bob's studies");
    ASSERT_EQ(logInAs(QStringLiteral("alice"), QStringLiteral("secret")), LoginResult::LoggedIn);

    selectUser(QStringLiteral("bob"));
    // Answering No leaves the account. The confirmation text joins the user name with the family
    // and given names.
    messages->answer = MessageResult::No;
    form->btnRemoveUser_Click();
    EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("Please confirm to delete user and user depending "
                                                         "configuration.\r\n\r\nUser: bob, BOB Given")});
    EXPECT_EQ(listedUsers(), (QStringList{"alice", "bob"}));

    messages->answer = MessageResult::Yes;
    form->btnRemoveUser_Click();
    EXPECT_EQ(listedUsers(), QStringList{QStringLiteral("alice")});
    EXPECT_EQ(logInAs(QStringLiteral("bob"), QStringLiteral("secret")), LoginResult::NotVerified);

    // A new account under the removed name gets a new id. Its profile holds the template store,
    // not the old file, which the removal moved aside.
    scripted->scripts = {editor(QStringLiteral("bob")), password(QStringLiteral("pw2"), QStringLiteral("pw2"))};
    form->btnAddUser_Click();
    ASSERT_EQ(logInAs(QStringLiteral("bob"), QStringLiteral("pw2")), LoginResult::LoggedIn);
    EXPECT_NE(gCurrentUser->UserID(), bobId);
    EXPECT_EQ(readFile(profile(QStringLiteral("bob")) + QStringLiteral("qarveldat.mdb")), "study database template")
        << "the new bob starts with an empty store";

    // The logged-in user cannot be removed.
    selectUser(QStringLiteral("bob"));
    // bob is logged in since the login above. Earlier messages may still be queued, so only the
    // last one is checked.
    form->btnRemoveUser_Click();
    EXPECT_EQ(takeMessages().last(), QStringLiteral("The user who is logged in cannot be removed."));
    EXPECT_EQ(listedUsers(), (QStringList{"alice", "bob"}));
}

} // namespace
