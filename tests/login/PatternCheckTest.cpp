// The daily SMPTE check: the dialog records each verdict, restores the
// viewer, and the login reads the user's "OK" of the day.
#include "LoginFixture.h"

#include <LoginSequence.h>
#include <PatternDisplay.h>
#include <PatternInfoForm.h>
#include <cUser.h>

#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>

#include <functional>
#include <utility>
#include <vector>

namespace {

// Records what the check asks of the viewer; three docking panes, hidden
// while the pattern shows.
class RecordingPatternDisplay : public PatternDisplay
{
public:
    // Records the call and marks all three panes hidden.
    void ShowPattern() override
    {
        calls << QStringLiteral("show");
        hidden = {true, true, true};
    }
    void ClearViewports() override { calls << QStringLiteral("clear"); }
    // Unhides every pane without recording a call, so calls lists only "show" and "clear".
    void RestorePanes() override { hidden.assign(hidden.size(), false); }

    QStringList calls;
    std::vector<bool> hidden{false, false, false};
};

class PatternCheck : public LoginFixture
{
protected:
    // The fixture installs the recording display and fixes the workstation clock, so every stored
    // time is known in advance.
    void SetUp() override
    {
        LoginFixture::SetUp();
        auto display = std::make_unique<RecordingPatternDisplay>();
        // The raw pointer is taken before the move, because display is empty afterwards.
        viewer = display.get();
        SetPatternDisplay(std::move(display));
        setNow(QDateTime(QDate(2026, 3, 9), QTime(8, 15, 0)));
    }
    void TearDown() override
    {
        // Deletes a dialog that is still loaded, so none carries over into the next test. The
        // display is reset before the fixture's own teardown.
        if (PatternInfoFormLoaded())
            delete &DefaultPatternInfoForm();
        SetPatternDisplay(nullptr);
        LoginFixture::TearDown();
    }
    void setNow(const QDateTime &when)
    {
        // The clock returns the captured time on every call, so time stands still until setNow is
        // called again.
        SetWorkstationClock([when] { return when; });
    }
    bool logInAlice()
    {
        return LogIn(QStringLiteral("alice"), QStringLiteral("secret")) == LoginResult::LoggedIn;
    }
    // Shows the check as the main windows do and presses one button.
    void answer(int verdict)
    {
        ShowPatternCheck(nullptr);
        PatternInfoForm &form = DefaultPatternInfoForm();
        // Verdict 1 is stored as OK_Applied "1", and verdict 0 as "0".
        QTest::mouseClick(form.btnOK(verdict), Qt::LeftButton);
    }
    // Reads the SMPTE table through a separate connection to the users database, in insertion
    // order by rowid. Null columns become empty strings.
    QList<QStringList> smpteRows()
    {
        DbConnection db;
        db.SetDatabasePath(usersDatabase());
        QList<QStringList> rows;
        for (DbResult row = db.Execute(QStringLiteral("SELECT UserID, OK_Applied, Logon_DT FROM tblSMPTE ORDER BY rowid"));
             !row.EndOfData(); row.MoveNext())
            rows.append({row.Text(QStringLiteral("UserID")).value_or(QString()),
                         row.Text(QStringLiteral("OK_Applied")).value_or(QString()),
                         row.Text(QStringLiteral("Logon_DT")).value_or(QString())});
        return rows;
    }

    RecordingPatternDisplay *viewer = nullptr;
};

TEST_F(PatternCheck, TheDialogHasItsTextAndButtonsCentredInEachHalf)
{
    PatternInfoForm &form = DefaultPatternInfoForm();
    EXPECT_EQ(form.windowTitle(), QStringLiteral("SMPTE Pattern Info"));
    auto *info = form.findChild<QLabel *>(QStringLiteral("lblInfo"));
    auto *ok = form.findChild<QPushButton *>(QStringLiteral("btnOK_1"));
    auto *notOk = form.findChild<QPushButton *>(QStringLiteral("btnOK_0"));
    ASSERT_TRUE(info && ok && notOk);
    EXPECT_EQ(ok->text(), QStringLiteral("OK"));
    EXPECT_EQ(notOk->text(), QStringLiteral("Not OK"));
    const QStringList lines = info->text().split('\n');
    ASSERT_EQ(lines.size(), 11);
    EXPECT_TRUE(lines.first().isEmpty()) << "the text begins with a line break";
    EXPECT_EQ(lines.at(1), QStringLiteral("The SMPTE pattern is a universal pattern with which you can "));
    EXPECT_EQ(lines.at(5), QStringLiteral("patches with the 5% gray square on black and the 95% white "));
    EXPECT_EQ(lines.at(7), QStringLiteral("is calibrated according to the DICOM display function."));
    EXPECT_TRUE(lines.at(8).isEmpty());
    EXPECT_EQ(lines.at(9),
              QStringLiteral("If the image is clear, well-aligned, crisp and stable, then click on \"OK\"."));
    // The OK button is centred in the left half: x = width/4 − button width/2. Not OK sits half a
    // dialog width further right. A dialog 400 wide with 80-wide buttons puts them at 60 and 260.
    EXPECT_EQ(ok->x(), form.width() / 4 - ok->width() / 2);
    EXPECT_EQ(notOk->x(), ok->x() + form.width() / 2);
}

TEST_F(PatternCheck, OkIsRecordedAndTheNextLoginOfTheDaySkipsThePattern)
{
    ASSERT_TRUE(logInAlice());
    EXPECT_FALSE(gCurrentUser->PatternChecked());
    // The row's time is the clock's value when the button is pressed, not at the login.
    setNow(QDateTime(QDate(2026, 3, 9), QTime(8, 16, 30)));
    answer(1);

    EXPECT_EQ(smpteRows(), (QList<QStringList>{{QString::number(aliceId), QStringLiteral("1"),
                                                 QStringLiteral("2026-03-09 08:16:30")}}));
    EXPECT_FALSE(gUsersConnection->IsOpen()) << "an acknowledgement closes the users connection";
    EXPECT_EQ(viewer->calls, (QStringList{QStringLiteral("show"), QStringLiteral("clear")}));
    EXPECT_EQ(viewer->hidden, (std::vector<bool>{false, false, false})) << "the viewer's panes come back";
    // The dialog closes itself after a verdict, but not necessarily at once, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([] { return !PatternInfoFormLoaded(); }, 2000)) << "a verdict closes the dialog";

    // One second before midnight still counts as the same day. bob's logins are counted apart, and
    // midnight starts a new unchecked day.
    setNow(QDateTime(QDate(2026, 3, 9), QTime(23, 59, 59)));
    ASSERT_TRUE(logInAlice());
    EXPECT_TRUE(gCurrentUser->PatternChecked());

    // bob's day is his own; alice's next day starts unchecked.
    ASSERT_EQ(LogIn(QStringLiteral("bob"), QStringLiteral("secret")), LoginResult::LoggedIn);
    EXPECT_FALSE(gCurrentUser->PatternChecked());
    setNow(QDateTime(QDate(2026, 3, 10), QTime(0, 0, 0)));
    ASSERT_TRUE(logInAlice());
    EXPECT_FALSE(gCurrentUser->PatternChecked());
}

TEST_F(PatternCheck, NotOkIsRecordedAndThePatternComesAgain)
{
    ASSERT_TRUE(logInAlice());
    answer(0);
    ASSERT_EQ(smpteRows().size(), 1);
    EXPECT_EQ(smpteRows().first().at(1), QStringLiteral("0"));
    EXPECT_TRUE(QTest::qWaitFor([] { return !PatternInfoFormLoaded(); }, 2000));
    ASSERT_TRUE(logInAlice());
    EXPECT_FALSE(gCurrentUser->PatternChecked());
}

// Every press adds a row, even after an earlier verdict, because answer shows the dialog again
// each time.
TEST_F(PatternCheck, EveryPressAddsARowAndOneOkOfTheDayIsEnough)
{
    ASSERT_TRUE(logInAlice());
    answer(1);
    answer(0);
    answer(1);
    const auto rows = smpteRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows.at(0).at(1) + rows.at(1).at(1) + rows.at(2).at(1), QStringLiteral("101"));
    ASSERT_TRUE(logInAlice());
    EXPECT_TRUE(gCurrentUser->PatternChecked());
}

TEST_F(PatternCheck, ClosedWithoutAVerdictThePatternGoesNothingIsRecordedAndTheCheckComesAgain)
{
    // The dialog is closed without a verdict in two ways: by Esc, and by close() as the close box
    // would.
    const std::vector<std::pair<const char *, std::function<void(PatternInfoForm &)>>> ways = {
        {"Esc", [](PatternInfoForm &form) { QTest::keyClick(&form, Qt::Key_Escape); }},
        {"close box", [](PatternInfoForm &form) { form.close(); }},
    };
    for (const auto &[way, closeIt] : ways) {
        ASSERT_TRUE(logInAlice()) << way;
        viewer->calls.clear();
        ShowPatternCheck(nullptr);
        // The panes are hidden while the pattern shows, and they come back however the dialog is
        // closed.
        ASSERT_EQ(viewer->hidden, (std::vector<bool>{true, true, true})) << way;
        closeIt(DefaultPatternInfoForm());
        EXPECT_EQ(viewer->calls, (QStringList{QStringLiteral("show"), QStringLiteral("clear")})) << way;
        EXPECT_EQ(viewer->hidden, (std::vector<bool>{false, false, false})) << way << ": the panes come back";
        EXPECT_TRUE(QTest::qWaitFor([] { return !PatternInfoFormLoaded(); }, 2000)) << way;
        EXPECT_TRUE(smpteRows().isEmpty()) << way << ": no verdict";
        ASSERT_TRUE(logInAlice()) << way;
        EXPECT_FALSE(gCurrentUser->PatternChecked()) << way << ": the check comes again that day";
    }
}

TEST_F(PatternCheck, AFailedRecordKeepsTheDialogAndThePattern)
{
    ASSERT_TRUE(logInAlice());
    // The users connection now points at a missing file, so recording the verdict fails.
    gUsersConnection->SetDatabasePath(root + QStringLiteral("database/missing.mdb"));
    ShowPatternCheck(nullptr);
    QTest::mouseClick(DefaultPatternInfoForm().btnOK(1), Qt::LeftButton);
    // The dialog stays open and the viewport is not cleared. The failure is logged under the
    // button handler's name, and the real users database gets no row.
    EXPECT_TRUE(PatternInfoFormLoaded()) << "the user may press again";
    EXPECT_EQ(viewer->calls, QStringList{QStringLiteral("show")});
    EXPECT_TRUE(logText().contains(QStringLiteral("PatternInfoForm btnOK_Click")));
    EXPECT_TRUE(smpteRows().isEmpty());
}

} // namespace
