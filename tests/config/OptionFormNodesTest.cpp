// The options dialog's DICOM page: the local AE title and port, and the
// remote nodes.
#include "ConfigFixture.h"

#include <DicomEntryChecks.h>
#include <IniFile.h>
#include <LocalDicomSettings.h>
#include <OptionForm.h>
#include <SiblingWatch.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <memory>

namespace {

// Each test gets a new OptionForm, made after ConfigFixture has logged alice in and cleared the
// printer list.
class OptionFormNodes : public ConfigFixture
{
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        form = std::make_unique<OptionForm>();
    }
    void TearDown() override
    {
        // The form is destroyed before the base tear-down clears the printers and ends the login.
        form.reset();
        ConfigFixture::TearDown();
    }

    // type is the index in the type box, and -1 leaves no type chosen.
    void typeNode(const QString &alias, const QString &host, const QString &port, const QString &aet, int type)
    {
        form->txtAlias()->setText(alias);
        form->txtRemoteHost()->setText(host);
        form->txtRemotePort()->setText(port);
        form->txtRemoteAET()->setText(aet);
        form->cboDicomType()->setCurrentIndex(type);
    }
    // The five columns are alias, host, port, AE title and type name, in the order the tests
    // compare them.
    QStringList listedRow(int i)
    {
        QStringList texts;
        const QTreeWidgetItem *row = form->ListView1()->topLevelItem(i);
        for (int c = 0; c < 5; ++c)
            texts << row->text(c);
        return texts;
    }
    // The alias must match exactly one row. The ASSERT returns only from this helper, so the
    // calling test carries on.
    void selectRow(const QString &alias)
    {
        const auto found = form->ListView1()->findItems(alias, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        form->ListView1()->setCurrentItem(found.first());
    }
    // Both counts come from the users database, not from the form.
    int remoteRows() { return usersCount(QStringLiteral("SELECT COUNT(*) FROM tblRemote")); }
    int printerRows() { return usersCount(QStringLiteral("SELECT COUNT(*) FROM tblPrinters")); }

    std::unique_ptr<OptionForm> form;
};

TEST_F(OptionFormNodes, NodesOfEachTypeAreAddedListedAndKeptForTheNextLoad)
{
    EXPECT_EQ(form->cboDicomType()->currentIndex(), -1) << "no type is chosen when the form has loaded";
    // Types 0, 1 and 2 are listed as "DICOM SCP", "DICOM SCP Q/R" and "DICOM Printer".
    typeNode("STORE", "10.0.0.1", "104", "STORESCP", 0);
    form->btnAdd_Click();
    typeNode("QR", "pacs.example", "40000", "PACS", 1);
    form->btnAdd_Click();
    typeNode("FILM", "printer", "00104", "PRINTSCP", 2);
    form->btnAdd_Click();
    EXPECT_TRUE(takeMessages().isEmpty());

    ASSERT_EQ(form->ListView1()->topLevelItemCount(), 3);
    // Right after adding, rows stay in the order they were added, so QR is row 1 and "00104" is
    // listed as typed.
    EXPECT_EQ(listedRow(1), (QStringList{"QR", "pacs.example", "40000", "PACS", "DICOM SCP Q/R"}));
    EXPECT_EQ(listedRow(2), (QStringList{"FILM", "printer", "00104", "PRINTSCP", "DICOM Printer"}));
    EXPECT_TRUE(form->txtAlias()->text().isEmpty());
    EXPECT_EQ(form->cboDicomType()->currentIndex(), 2) << "the type box keeps its choice";
    EXPECT_EQ(remoteRows(), 3);
    // Every node gets a row in tblPrinters, but only the printer-type node goes into gPrinters and
    // the printer box.
    EXPECT_EQ(printerRows(), 3) << "every node gets its printer row";
    // usersCount returns the scalar the statement finds, so here it reads the stored port rather
    // than a count.
    EXPECT_EQ(usersCount(QStringLiteral("SELECT RemotePort FROM tblRemote WHERE Alias = 'QR'")), 40000);
    ASSERT_EQ(gPrinters().Count(), 1);
    EXPECT_EQ(gPrinters().Item(1)->AliasName(), QStringLiteral("FILM"));
    EXPECT_EQ(form->cbPrinter()->count(), 1);

    // The next login lists them by alias, with the port as stored.
    form = std::make_unique<OptionForm>();
    // Reloaded rows are sorted by alias (FILM, QR, STORE), and the port comes back as the stored
    // number, so 00104 reads 104.
    ASSERT_EQ(form->ListView1()->topLevelItemCount(), 3);
    EXPECT_EQ(listedRow(0), (QStringList{"FILM", "printer", "104", "PRINTSCP", "DICOM Printer"}));
    EXPECT_EQ(listedRow(2), (QStringList{"STORE", "10.0.0.1", "104", "STORESCP", "DICOM SCP"}));
    // A second form does not add FILM again to what the first form loaded.
    EXPECT_EQ(gPrinters().Count(), 1) << "each load fills the printer list anew";
}

TEST_F(OptionFormNodes, ARefusedNodeShowsWhyAndKeepsTheBoxes)
{
    // Node A is added first so the first case is a duplicate. takeMessages clears anything that
    // adding shown.
    typeNode("A", "h", "104", "AE", 0);
    form->btnAdd_Click();
    takeMessages();
    const struct
    {
        NodeEntry entry;
        QString message;
    } cases[] = {
        {{"A", "h", "104", "AE", 0}, "Alias already exists!"},
        {{"B", "h", "70000", "AE", 0}, "Please enter a Remote Port between 1 and 65535."},
        {{"B", "h", "104", QString(17, 'X'), 0}, "The Remote AET may hold at most 16 characters."},
        {{"B", "h", "104", "AE", -1}, "Please choose a Remote Type."},
        {{"", "", "104", "AE", 0}, "Please enter Alias."},
    };
    // Each case is typed over the boxes the case before it left.
    for (const auto &c : cases) {
        // Typed past the boxes' own limits, as a paste could.
        form->txtAlias()->setText(c.entry.alias);
        form->txtRemoteHost()->setText(c.entry.host);
        form->txtRemotePort()->setMaxLength(32767);
        form->txtRemotePort()->setText(c.entry.portText);
        form->txtRemoteAET()->setMaxLength(32767);
        form->txtRemoteAET()->setText(c.entry.aet);
        form->cboDicomType()->setCurrentIndex(c.entry.type);
        form->btnAdd_Click();
        EXPECT_EQ(takeMessages(), QStringList{c.message});
        // A refused entry leaves the port box holding what was typed, so the reader can correct
        // it.
        EXPECT_EQ(form->txtRemotePort()->text(), c.entry.portText);
    }
    // None of the refused cases stored a node, so only A remains.
    EXPECT_EQ(remoteRows(), 1);
    EXPECT_EQ(form->ListView1()->topLevelItemCount(), 1);
}

TEST_F(OptionFormNodes, DeletingAPrinterNodeTakesItsSettingsAndOtherNodesKeepTheirRow)
{
    typeNode("STORE", "h", "104", "S", 0);
    form->btnAdd_Click();
    typeNode("FILM", "h", "104", "P", 2);
    form->btnAdd_Click();
    // No printer is current until one is picked in the printer box. Index 0 is FILM, the only
    // printer.
    ASSERT_EQ(form->CurrentPrinter(), nullptr);
    form->cbPrinter()->setCurrentIndex(0);
    ASSERT_TRUE(form->CurrentPrinter());

    // The scripted service answers the delete question with No.
    messages->answer = MessageResult::No;
    selectRow("FILM");
    form->btnDelete_Click();
    EXPECT_EQ(remoteRows(), 2) << "No keeps the node";

    messages->answer = MessageResult::Yes;
    // The selection is still on FILM, so the second delete asks about it again and this time gets
    // Yes.
    form->btnDelete_Click();
    EXPECT_EQ(takeMessages().last(), QStringLiteral("Do you really want to delete 'FILM'"));
    EXPECT_EQ(remoteRows(), 1);
    // The row that remains in tblPrinters belongs to STORE.
    EXPECT_EQ(printerRows(), 1);
    EXPECT_EQ(gPrinters().Count(), 0);
    EXPECT_EQ(form->cbPrinter()->count(), 0);
    // Deleting the current printer also clears the form's choice, so OK cannot save settings for
    // it.
    EXPECT_FALSE(form->CurrentPrinter()) << "the deleted printer is not saved by OK";

    selectRow("STORE");
    form->btnDelete_Click();
    EXPECT_EQ(remoteRows(), 0);
    EXPECT_EQ(printerRows(), 1) << "a storage node's printer row stays";
}

TEST_F(OptionFormNodes, AddingAndDeletingANodeIsAllOrNothing)
{
    // This trigger aborts every insert into tblPrinters, so the node's tblRemote insert must be
    // undone as well.
    usersSql(QStringLiteral("CREATE TRIGGER refuseInsert BEFORE INSERT ON tblPrinters "
                            "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    typeNode("FILM", "h", "104", "P", 2);
    form->btnAdd_Click();
    EXPECT_EQ(remoteRows(), 0) << "no node without its printer row";
    EXPECT_EQ(form->ListView1()->topLevelItemCount(), 0);
    EXPECT_EQ(gPrinters().Count(), 0);
    // The boxes keep the refused node, so the retry below clicks Add again without retyping.
    EXPECT_EQ(form->txtAlias()->text(), QStringLiteral("FILM"));
    ASSERT_EQ(messages->shown.size(), 1u) << "the reader is told";
    // The failure is logged under the form and handler name.
    EXPECT_TRUE(logText().contains(QStringLiteral("OptionForm btnAdd_Click")));
    takeMessages();

    usersSql(QStringLiteral("DROP TRIGGER refuseInsert"));
    form->btnAdd_Click();
    ASSERT_EQ(remoteRows(), 1);
    // This trigger aborts any delete from tblRemote, so the printer row, gPrinters and the listed
    // row must all stay.
    usersSql(QStringLiteral("CREATE TRIGGER refuseDelete BEFORE DELETE ON tblRemote "
                            "BEGIN SELECT RAISE(ABORT, 'locked'); END"));
    selectRow("FILM");
    form->btnDelete_Click();
    EXPECT_EQ(remoteRows(), 1);
    EXPECT_EQ(printerRows(), 1) << "the printer row stays with its node";
    EXPECT_EQ(gPrinters().Count(), 1);
    EXPECT_EQ(form->ListView1()->topLevelItemCount(), 1);
    EXPECT_EQ(takeMessages().size(), 2) << "the question and the failure";
}

TEST_F(OptionFormNodes, OkWithANewPortWritesTheFileAndRestartsTheReceiver)
{
    // The fake process list holds one running receiver, and that receiver is watched.
    ASSERT_EQ(processes->running(ReceiverProgram), 1);
    ASSERT_TRUE(IsSiblingWatched(ReceiverProgram));
    form->show();
    form->txtLocalAET()->setText(QStringLiteral("QARVEL"));
    form->txtLocalPort()->setText(QStringLiteral("11112"));
    // Clearing the events leaves only the ones OK causes.
    processes->events.clear();
    form->btnOK_Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(gLocalAET, QStringLiteral("QARVEL"));
    EXPECT_EQ(gLocalPort, 11112);
    const QString ini = root + QStringLiteral("qarvel.ini");
    EXPECT_EQ(ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString(), ini),
              QStringLiteral("11112"));
    EXPECT_EQ(ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), QString(), ini),
              QStringLiteral("QARVEL"));
    // A new port stops haldune and starts it again, in that order and nothing more.
    ASSERT_EQ(processes->events.size(), 2) << qPrintable(processes->events.join(", "));
    EXPECT_TRUE(processes->events[0].startsWith(QStringLiteral("term haldune")));
    EXPECT_TRUE(processes->events[1].startsWith(QStringLiteral("start haldune")));
    EXPECT_EQ(processes->running(ReceiverProgram), 1);
    EXPECT_TRUE(IsSiblingWatched(ReceiverProgram)) << "the restarted receiver is watched as before";

    // Unchanged values restart nothing.
    processes->events.clear();
    // OK hid the form, so it is shown again before the second OK.
    form->show();
    form->btnOK_Click();
    EXPECT_TRUE(processes->events.isEmpty());
}

TEST_F(OptionFormNodes, OkWithAPortTheReceiverCannotListenOnKeepsThePreviousSettings)
{
    // The globals are loaded from the stored settings, so before and beforeAet hold the values to
    // fall back to.
    LoadDicomSettings();
    const qint32 before = gLocalPort;
    const QString beforeAet = gLocalAET;
    const QString ini = root + QStringLiteral("qarvel.ini");
    // The fake process list treats 11113 as held, so the receiver cannot listen there.
    processes->portsInUse << 11113;
    form->show();
    form->txtLocalAET()->setText(QStringLiteral("MAMMO9"));
    form->txtLocalPort()->setText(QStringLiteral("11113"));
    processes->events.clear();
    form->btnOK_Click();

    EXPECT_TRUE(form->isVisible());
    // One message names the refused port and the previous port kept.
    EXPECT_EQ(takeMessages(), QStringList{LocalPortRefusedMessage(11113, before)});
    // Both boxes show the previous values again, the title as well as the port.
    EXPECT_EQ(form->txtLocalPort()->text(), QString::number(before));
    EXPECT_EQ(form->txtLocalAET()->text(), beforeAet);
    EXPECT_EQ(gLocalPort, before);
    EXPECT_EQ(gLocalAET, beforeAet);
    EXPECT_EQ(ReadIniString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString(), ini).toInt(), before);
    // Tried on the new port, then started again on the previous one.
    ASSERT_EQ(processes->events.size(), 4) << qPrintable(processes->events.join(", "));
    // Events 0 and 1 are the attempt on 11113, and events 2 and 3 bring the receiver back on the
    // previous port.
    EXPECT_TRUE(processes->events[2].startsWith(QStringLiteral("term haldune")));
    EXPECT_TRUE(processes->events[3].startsWith(QStringLiteral("start haldune")));
    EXPECT_EQ(processes->running(ReceiverProgram), 1);
    EXPECT_TRUE(IsSiblingWatched(ReceiverProgram));
    EXPECT_EQ(logText().count(QStringLiteral("could not listen on port 11113")), 1);

    // A free port is then taken as before.
    form->txtLocalAET()->setText(QStringLiteral("MAMMO9"));
    form->txtLocalPort()->setText(QStringLiteral("11114"));
    form->btnOK_Click();
    EXPECT_FALSE(form->isVisible()) << qPrintable(takeMessages().join(';')) << qPrintable(logText());
    EXPECT_EQ(gLocalPort, 11114);
}

TEST_F(OptionFormNodes, OkWithAnUnusableTitleOrPortKeepsTheDialogOpen)
{
    LoadDicomSettings();
    const qint32 before = gLocalPort;
    form->show();
    form->txtLocalAET()->setText(QStringLiteral("QARVEL"));
    // Empty, 0, 65536 and a number one past the 32-bit range all get the same range message.
    for (const QString &port : {QString(), QStringLiteral("0"), QStringLiteral("65536"), QStringLiteral("4294967296")}) {
        form->txtLocalPort()->setText(port);
        form->btnOK_Click();
        EXPECT_TRUE(form->isVisible()) << qPrintable(port);
        EXPECT_EQ(takeMessages(), QStringList{QStringLiteral("Please enter a Local Port between 1 and 65535.")});
    }
    form->txtLocalPort()->setText(QStringLiteral("104"));
    // The box's own limit is raised so a seventeen-character title can be typed.
    form->txtLocalAET()->setMaxLength(32767);
    form->txtLocalAET()->setText(QString(17, 'Q'));
    form->btnOK_Click();
    EXPECT_TRUE(form->isVisible());
    // A refused title changes no setting, including the port typed with it.
    EXPECT_EQ(gLocalPort, before);

    // A port below 1024 is taken, with a warning.
    form->txtLocalAET()->setText(QStringLiteral("QARVEL"));
    // Clears the message the refused title left, so the next check sees only the warning.
    takeMessages();
    form->btnOK_Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(takeMessages(), QStringList{PrivilegedPortWarning()});
    // Port 104 is below 1024, yet OK still takes it and closes the dialog.
    EXPECT_EQ(gLocalPort, 104);
}

// Cancel applies nothing. The global keeps its loaded title, while the box still shows what was
// typed.
TEST_F(OptionFormNodes, CancelKeepsTheTitleInUse)
{
    LoadDicomSettings();
    const QString before = gLocalAET;
    form->show();
    form->txtLocalAET()->setText(QStringLiteral("OTHER"));
    form->btnCancel_Click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(gLocalAET, before);
    EXPECT_EQ(form->txtLocalAET()->text(), QStringLiteral("OTHER"));
}

} // namespace
