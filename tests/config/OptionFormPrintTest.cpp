// The options dialog's print page: each printer's film settings and the one
// default printer.
#include "ConfigFixture.h"

#include <OptionForm.h>
#include <PrinterValueLists.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>

#include <memory>

namespace {

// Each test starts from the shared fixture plus a fresh dialog with two printers added through the
// node editor. The same remote fields are typed for both, so the printers differ only by their
// alias.
class OptionFormPrint : public ConfigFixture
{
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        form = std::make_unique<OptionForm>();
        for (const QString &alias : {QStringLiteral("FILM-A"), QStringLiteral("FILM-B")}) {
            form->txtAlias()->setText(alias);
            form->txtRemoteHost()->setText(QStringLiteral("printhost"));
            form->txtRemotePort()->setText(QStringLiteral("10400"));
            form->txtRemoteAET()->setText(QStringLiteral("PRINTSCP"));
            form->cboDicomType()->setCurrentIndex(2);
            form->btnAdd_Click();
        }
        // Every test picks printers by alias, so setup stops the test here unless exactly two
        // entries reached the printer box.
        ASSERT_EQ(form->cbPrinter()->count(), 2);
    }
    void TearDown() override
    {
        // The dialog is destroyed first, so it is already gone when the shared fixture's teardown
        // runs.
        form.reset();
        ConfigFixture::TearDown();
    }

    // A PrinterList value, cast to int, selects which of the dialog's setting combo boxes is
    // meant.
    QComboBox *box(PrinterList list) { return form->PrinterListBox(static_cast<int>(list)); }
    QString shown(PrinterList list) { return box(list)->currentText(); }
    // findText gives -1 for an alias the box does not hold, and setCurrentIndex(-1) leaves the box
    // with no current item.
    void pick(const QString &alias) { form->cbPrinter()->setCurrentIndex(form->cbPrinter()->findText(alias)); }
    void choose(PrinterList list, const QString &text) { box(list)->setCurrentIndex(box(list)->findText(text)); }

    std::unique_ptr<OptionForm> form;
};

// The film size box holds 12 terms. The film session group stays disabled until a printer is
// current. A printer that was only added shows the default term in each of the nine lists.
TEST_F(OptionFormPrint, TheListsHoldTheirTermsAndANewPrinterShowsTheDefaults)
{
    EXPECT_EQ(box(PrinterList::FilmSize)->count(), 12);
    EXPECT_EQ(box(PrinterList::FilmSize)->itemText(1), QStringLiteral("8_5INX11IN"));
    EXPECT_EQ(box(PrinterList::MediumType)->itemText(4), QStringLiteral("MAMMO BLUE FILM"));
    EXPECT_FALSE(form->grpFilmSession()->isEnabled()) << "no printer is current before one is picked";
    pick(QStringLiteral("FILM-B"));
    EXPECT_TRUE(form->grpFilmSession()->isEnabled());
    QStringList texts;
    // AllPrinterLists fixes the order of the nine texts. It is the same default row that
    // PrinterSettingsTest expects from a new cPrinters entry.
    for (PrinterList list : AllPrinterLists)
        texts << shown(list);
    EXPECT_EQ(texts, (QStringList{"BLUE FILM", "MED", "PROCESSOR", "NONE", "NONE", "8INX10IN", "PORTRAIT", "BLACK",
                                  "NO"}));
}

// Choices made for one printer survive a switch to the other and back. After OK, a dialog built
// anew shows them again, along with which printer is the default.
TEST_F(OptionFormPrint, EachPrinterKeepsItsSettingsAcrossASwitchAndAReload)
{
    pick(QStringLiteral("FILM-A"));
    choose(PrinterList::MediumType, QStringLiteral("MAMMO BLUE FILM"));
    choose(PrinterList::FilmSize, QStringLiteral("24CMX30CM"));
    choose(PrinterList::Trim, QStringLiteral("YES"));
    form->txtConfigInfo()->setText(QStringLiteral("PERCEPTION=MAMMO"));
    pick(QStringLiteral("FILM-B"));
    choose(PrinterList::FilmOrientation, QStringLiteral("LANDSCAPE"));
    choose(PrinterList::Priority, QStringLiteral("HIGH"));
    form->chkDefault()->setChecked(true);
    // FILM-B still shows the default medium, so FILM-A's choice did not spill over to the other
    // printer.
    EXPECT_EQ(shown(PrinterList::MediumType), QStringLiteral("BLUE FILM"));

    pick(QStringLiteral("FILM-A"));
    EXPECT_EQ(shown(PrinterList::MediumType), QStringLiteral("MAMMO BLUE FILM"));
    EXPECT_EQ(shown(PrinterList::FilmSize), QStringLiteral("24CMX30CM"));
    EXPECT_EQ(shown(PrinterList::Trim), QStringLiteral("YES"));
    EXPECT_EQ(form->txtConfigInfo()->text(), QStringLiteral("PERCEPTION=MAMMO"));
    EXPECT_FALSE(form->chkDefault()->isChecked());
    // The local fields are filled before OK, and the test expects btnOK_Click to raise no message.
    form->show();
    form->txtLocalAET()->setText(QStringLiteral("QARVEL"));
    form->txtLocalPort()->setText(QStringLiteral("11112"));
    form->btnOK_Click();
    EXPECT_TRUE(takeMessages().isEmpty());

    // The next login's dialog.
    gPrinters().Clear();
    // gPrinters was cleared just before this, so the checks below rest on what this new dialog
    // fills in, not on the first dialog's list.
    form = std::make_unique<OptionForm>();
    EXPECT_EQ(form->cbPrinter()->currentText(), QStringLiteral("FILM-A")) << "the first printer is current";
    EXPECT_EQ(shown(PrinterList::MediumType), QStringLiteral("MAMMO BLUE FILM"));
    EXPECT_EQ(shown(PrinterList::FilmSize), QStringLiteral("24CMX30CM"));
    EXPECT_EQ(form->txtConfigInfo()->text(), QStringLiteral("PERCEPTION=MAMMO"));
    pick(QStringLiteral("FILM-B"));
    EXPECT_EQ(shown(PrinterList::FilmOrientation), QStringLiteral("LANDSCAPE"));
    EXPECT_EQ(shown(PrinterList::Priority), QStringLiteral("HIGH"));
    EXPECT_EQ(shown(PrinterList::MediumType), QStringLiteral("BLUE FILM"));
    EXPECT_TRUE(form->chkDefault()->isChecked());
    EXPECT_EQ(gPrinters().GetDefaultPrinter()->AliasName(), QStringLiteral("FILM-B"));
}

// Checking the default box on FILM-B takes the flag from FILM-A in the dialog, in gPrinters and in
// tblPrinters.
TEST_F(OptionFormPrint, ExactlyOnePrinterIsTheDefault)
{
    pick(QStringLiteral("FILM-A"));
    form->chkDefault()->setChecked(true);
    pick(QStringLiteral("FILM-B"));
    form->chkDefault()->setChecked(true);
    pick(QStringLiteral("FILM-A"));
    EXPECT_FALSE(form->chkDefault()->isChecked()) << "B took the default from A";
    int defaults = 0;
    for (const auto &printer : gPrinters())
        defaults += printer->IsDefault() ? 1 : 0;
    EXPECT_EQ(defaults, 1);
    EXPECT_EQ(gPrinters().GetDefaultPrinter()->AliasName(), QStringLiteral("FILM-B"));
    // Any nonzero f_isdefault counts as marked. PrinterSettingsTest reads a stored -1 as yes.
    EXPECT_EQ(usersCount(QStringLiteral("SELECT COUNT(*) FROM tblPrinters WHERE f_isdefault <> 0")), 1);
}

TEST_F(OptionFormPrint, AFailedSaveIsToldAndTheReaderStaysWithThatPrinter)
{
    pick(QStringLiteral("FILM-A"));
    // The trigger makes every update of tblPrinters fail, so the save that runs when the reader
    // switches away from FILM-A fails.
    usersSql(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON tblPrinters BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    // Earlier messages are drained so that the count below covers only the failed switch.
    takeMessages();
    pick(QStringLiteral("FILM-B"));
    EXPECT_EQ(takeMessages().size(), 1);
    // After the failure, both the combo box and CurrentPrinter stay on FILM-A, and the log names
    // the failing step.
    EXPECT_EQ(form->cbPrinter()->currentText(), QStringLiteral("FILM-A"));
    EXPECT_EQ(form->CurrentPrinter()->AliasName(), QStringLiteral("FILM-A"));
    EXPECT_TRUE(logText().contains(QStringLiteral("OptionForm SaveCurrentPrinterSettings")));
}

} // namespace
