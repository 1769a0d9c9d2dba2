// The preferences dialog: the user's viewing preferences and annotation
// sets, read at load and stored at Close.
#include "ConfigFixture.h"

#include <ViewerPreferences.h>
#include <ViewerPrefsForm.h>
#include <cUser.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QtTest/QTest>

#include <memory>

namespace {

using G = ViewerPrefsForm;

// Fixture for the preferences dialog: each test edits Alice's tblViewing row first and only then
// builds the dialog, so the dialog reads what the test arranged.
class ViewerPrefs : public ConfigFixture
{
protected:
    void TearDown() override
    {
        // The dialog is destroyed before the base fixture's teardown runs, so it is gone before
        // anything the fixture set up is torn down.
        form.reset();
        ConfigFixture::TearDown();
    }
    // Each call builds a new dialog and drops the old one; the close test calls it a second time
    // to see a fresh read of what Close stored.
    void load() { form = std::make_unique<ViewerPrefsForm>(); }
    void click(G::Group group, int index)
    {
        // click() emits clicked as a user's click would, so whatever the dialog has bound to that
        // signal runs, unlike a bare setChecked.
        form->CategoryRadio(group, index)->click();
    }
    // Returns, in ascending order, the indices of the group's ten annotation boxes that are
    // checked. Box i stands for mask bit i + 1, so box 0 is worth 2 and box 9 is worth 1024.
    QList<int> ticked(G::Group group)
    {
        QList<int> boxes;
        for (int i = 0; i < 10; ++i)
            if (form->AnnotationBox(group, i)->isChecked())
                boxes << i;
        return boxes;
    }
    // Reads the row back through its own connection, so the assertions see what Close wrote to the
    // database and not just the in-memory user.
    ViewingRecord stored()
    {
        DbConnection db;
        db.SetDatabasePath(usersDatabase());
        return SelectViewing(db, aliceId).value();
    }
    // The global current user, which the dialog updates; tests check its annotation sets next to
    // the stored row.
    cUser &user() { return *gCurrentUser; }

    std::unique_ptr<ViewerPrefsForm> form;
};

// Category 3 is the custom one. The mask 132 = 4 + 128 sets bits 2 and 7, which shows as boxes 1
// and 6 and as the Patient and Geometry flags.
TEST_F(ViewerPrefs, AStoredCustomSetShowsItsBoxesAndFlags)
{
    usersSql(QStringLiteral("UPDATE tblViewing SET ScreenAnnotationsCat = 3, ScreenAnnotations = 132 WHERE KeyUserID = ?"),
             {aliceId});
    load();
    EXPECT_TRUE(form->CategoryRadio(G::Screen, 3)->isChecked());
    EXPECT_EQ(ticked(G::Screen), (QList<int>{1, 6}));
    // Custom leaves the boxes editable; the next test shows that Full (0) disables them.
    EXPECT_TRUE(form->AnnotationBox(G::Screen, 0)->isEnabled());
    EXPECT_EQ(user().ScreenAnnotations()->FlagsToMask(), 132);
    EXPECT_TRUE(user().ScreenAnnotations()->Patient());
    EXPECT_TRUE(user().ScreenAnnotations()->Geometry());
    EXPECT_EQ(form->cboModality()->currentText(), QStringLiteral("MG"));
    EXPECT_EQ(form->txtWidth(2)->text(), QStringLiteral("2300"));
    EXPECT_EQ(form->txtLevel(2)->text(), QStringLiteral("450"));
}

TEST_F(ViewerPrefs, CategoriesGiveTheirSetsAndCloseStoresThem)
{
    usersSql(QStringLiteral("UPDATE tblViewing SET ScreenAnnotationsCat = 3, ScreenAnnotations = 132 WHERE KeyUserID = ?"),
             {aliceId});
    load();
    // Going to Full and back to Custom must not lose the custom boxes, because they are refilled
    // from the stored mask column.
    click(G::Screen, 0);
    EXPECT_FALSE(form->AnnotationBox(G::Screen, 0)->isEnabled());
    click(G::Screen, 3);
    EXPECT_EQ(ticked(G::Screen), (QList<int>{1, 6})) << "Custom after Full shows the stored mask";
    // Dark categories 1 and 2 give fixed sets: {1, 2, 5, 7} and {1, 2, 7}. The latter is bits 2, 3
    // and 8, which is the 4 + 8 + 256 checked after Close.
    click(G::Dark, 1);
    EXPECT_EQ(ticked(G::Dark), (QList<int>{1, 2, 5, 7}));
    click(G::Dark, 2);
    EXPECT_EQ(ticked(G::Dark), (QList<int>{1, 2, 7}));
    click(G::Film, 3);
    // Film Custom with boxes 0 and 9 gives 2 + 1024 = 1026, the value checked in the row and in
    // CustomValue.
    for (int i = 0; i < 10; ++i)
        form->AnnotationBox(G::Film, i)->setChecked(i == 0 || i == 9);
    form->rbMagnifier(2)->click();
    form->rbWindowing(3)->click();
    form->chkRulers()->setChecked(true);
    // The dialog is shown first so that isVisible turning false proves Close hid it.
    form->show();
    form->btnClose_Click();
    EXPECT_FALSE(form->isVisible());

    const ViewingRecord row = stored();
    EXPECT_EQ(row.ScreenAnnotationsCat, 3);
    EXPECT_EQ(row.ScreenAnnotations, 132);
    EXPECT_EQ(row.DarkAnnotationsCat, 2);
    EXPECT_EQ(row.PrintAnnotationsCat, 3);
    EXPECT_EQ(row.PrintAnnotations, 1026);
    EXPECT_EQ(row.MagnifierSize, 2);
    EXPECT_EQ(row.DefaultWindowing, 3);
    EXPECT_TRUE(row.Rulers);
    EXPECT_EQ(user().DarkAnnotations()->FlagsToMask(), 4 + 8 + 256);
    EXPECT_EQ(user().PrintAnnotations()->CustomValue(), 1026);

    // Full keeps the stored mask column; the flags are all on.
    click(G::Screen, 0);
    form->btnClose_Click();
    EXPECT_EQ(stored().ScreenAnnotationsCat, 0);
    EXPECT_EQ(stored().ScreenAnnotations, 132);
    // With Full the flags are all ten bits 1 to 10: 2 + 4 + … + 1024 = 2046.
    EXPECT_EQ(user().ScreenAnnotations()->FlagsToMask(), 2046);

    // The next login's dialog shows what was stored.
    gCurrentUser->ScreenAnnotations()->SetFlagsFromMask(0);
    load();
    EXPECT_TRUE(form->CategoryRadio(G::Film, 3)->isChecked());
    EXPECT_EQ(ticked(G::Film), (QList<int>{0, 9}));
    EXPECT_TRUE(form->rbMagnifier(2)->isChecked());
    EXPECT_TRUE(form->chkRulers()->isChecked());
    EXPECT_EQ(user().ScreenAnnotations()->FlagsToMask(), 2046);
}

// The film ticks a box of its own, then picks category 4. Its boxes then mirror the screen's
// category 2 set and are disabled, and Close stores category 4 with the screen's flags.
TEST_F(ViewerPrefs, SameAsScreenGivesTheFilmTheScreenSet)
{
    load();
    click(G::Screen, 2);
    click(G::Film, 3);
    form->AnnotationBox(G::Film, 0)->setChecked(true);
    click(G::Film, 4);
    EXPECT_EQ(ticked(G::Film), ticked(G::Screen)) << "the film's boxes show the screen's";
    EXPECT_FALSE(form->AnnotationBox(G::Film, 1)->isEnabled());
    form->btnClose_Click();
    EXPECT_EQ(stored().PrintAnnotationsCat, 4);
    EXPECT_EQ(user().PrintAnnotations()->FlagsToMask(), user().ScreenAnnotations()->FlagsToMask());
    EXPECT_TRUE(user().PrintAnnotations()->PatientID()) << "the film names the patient";
}

TEST_F(ViewerPrefs, ANewUsersFilmNamesThePatient)
{
    load();
    EXPECT_TRUE(user().PrintAnnotations()->Patient());
    EXPECT_TRUE(user().PrintAnnotations()->PatientID());
}

// With no row, load falls back to the defaults (Full) and still goes on to fill the modality
// combo; Close then inserts the missing row.
TEST_F(ViewerPrefs, AUserWithoutARowGetsTheDefaultsAndCloseAddsTheRow)
{
    usersSql(QStringLiteral("DELETE FROM tblViewing WHERE KeyUserID = ?"), {aliceId});
    load();
    EXPECT_TRUE(form->CategoryRadio(G::Screen, 0)->isChecked());
    EXPECT_EQ(form->cboModality()->count(), 1) << "the load went on to the presets";
    click(G::Screen, 1);
    form->show();
    form->btnClose_Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(stored().ScreenAnnotationsCat, 1);
}

// A category of 5 or 7, a magnifier of 9 and a windowing of -1 lie outside the radios' ranges, so
// each reads as its DefaultViewingRecord value.
TEST_F(ViewerPrefs, StoredValuesWithoutAChoiceReadAsTheDefaults)
{
    usersSql(QStringLiteral("UPDATE tblViewing SET ScreenAnnotationsCat = 5, MagnifierSize = 9, "
                            "DefaultWindowing = -1, PrintAnnotationsCat = 7 WHERE KeyUserID = ?"),
             {aliceId});
    load();
    const ViewingRecord defaults = DefaultViewingRecord();
    EXPECT_TRUE(form->CategoryRadio(G::Screen, defaults.ScreenAnnotationsCat)->isChecked());
    EXPECT_TRUE(form->rbMagnifier(defaults.MagnifierSize)->isChecked());
    EXPECT_TRUE(form->rbWindowing(defaults.DefaultWindowing)->isChecked());
    EXPECT_TRUE(form->CategoryRadio(G::Film, defaults.PrintAnnotationsCat)->isChecked());
    EXPECT_EQ(form->cboModality()->count(), 1) << "the load went on to the presets";
    // The in-memory user takes the default too, not the stored 9.
    EXPECT_EQ(user().MagnifierSize(), defaults.MagnifierSize);
}

TEST_F(ViewerPrefs, AFailedCloseIsToldAndTheDialogStaysOpen)
{
    load();
    form->show();
    // The trigger aborts every UPDATE of tblViewing. It is created after load and show, so only
    // Close's save meets it.
    usersSql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblViewing BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    form->btnClose_Click();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(takeMessages().size(), 1);
    EXPECT_TRUE(logText().contains(QStringLiteral("ViewerPrefsForm btnClose_Click")));
}

// The preset boxes refuse non-digits keystroke by keystroke: "1a-2" keeps only "12".
TEST_F(ViewerPrefs, PresetBoxesTakeDigitsOnly)
{
    load();
    QLineEdit *box = form->txtWidth(1);
    box->clear();
    QTest::keyClicks(box, QStringLiteral("1a-2"));
    EXPECT_EQ(box->text(), QStringLiteral("12"));
}

} // namespace
