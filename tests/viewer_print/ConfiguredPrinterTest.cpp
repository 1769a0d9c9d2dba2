// A printer set up in the options dialog is the print dialog's printer: the
// dialog lists the configured printers with the default one selected and its
// stored film settings, and a print reaches that printer's node with them.

#include "ConfigFixture.h"
#include "PrintScpPeer.h"

#include <DicomPrintForm.h>
#include <OptionForm.h>
#include <PrinterValueLists.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRegularExpression>

#include <memory>

using viewer::DicomPrintForm;
using viewer::FilmPictures;

namespace {

// Runs the print SCP peer for each test after the configuration fixture's own set-up. If start()
// reports a failure, the fatal assertion ends SetUp and GoogleTest skips the test body.
class ConfiguredPrinter : public ConfigFixture
{
protected:
    void SetUp() override
    {
        ConfigFixture::SetUp();
        const QString failure = printer.start();
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    // Adds a printer node in the options dialog, as the reader does.
    static void addPrinter(OptionForm &form, const QString &alias, quint16 port)
    {
        // Fills the fields the Add button reads, with the peer's AE title as the remote one.
        form.txtAlias()->setText(alias);
        form.txtRemoteHost()->setText(QStringLiteral("127.0.0.1"));
        form.txtRemotePort()->setText(QString::number(port));
        form.txtRemoteAET()->setText(QString::fromLatin1(PrintScpPeer::Aet));
        form.cboDicomType()->setCurrentIndex(2);
        form.btnAdd_Click();
    }
    static void choose(OptionForm &form, PrinterList list, const QString &text)
    {
        // Picks an entry by its text. findText gives -1 for text not in the list, which leaves the
        // box with no selection, so a misspelt value shows up later as a mismatch.
        QComboBox *box = form.PrinterListBox(static_cast<int>(list));
        box->setCurrentIndex(box->findText(text));
    }
    static QString shown(const DicomPrintForm &dialog, PrinterList list)
    {
        // Reads a list back from the print dialog by the object name PrinterListControlName gives
        // that list.
        return dialog.findChild<QComboBox *>(PrinterListControlName(list))->currentText();
    }

    PrintScpPeer printer;
};

} // namespace

TEST_F(ConfiguredPrinter, IsListedWithItsSettingsAndPrintedToWithThem)
{
    {
        // Scoped so that this options form is destroyed after OK and before the reload below. The
        // film settings are chosen while MAMMO-LASER is the current printer, and the print dialog
        // later shows them for it.
        OptionForm form;
        // A first printer whose node nobody listens on.
        addPrinter(form, QStringLiteral("FILM-A"), FreeLocalPort());
        addPrinter(form, QStringLiteral("MAMMO-LASER"), printer.port());
        form.cbPrinter()->setCurrentIndex(form.cbPrinter()->findText(QStringLiteral("MAMMO-LASER")));
        choose(form, PrinterList::MediumType, QStringLiteral("MAMMO BLUE FILM"));
        choose(form, PrinterList::Priority, QStringLiteral("HIGH"));
        choose(form, PrinterList::FilmDestination, QStringLiteral("MAGAZINE"));
        choose(form, PrinterList::MagnificationType, QStringLiteral("REPLICATE"));
        choose(form, PrinterList::FilmSize, QStringLiteral("24CMX30CM"));
        choose(form, PrinterList::FilmOrientation, QStringLiteral("LANDSCAPE"));
        choose(form, PrinterList::EmptyImageDensity, QStringLiteral("WHITE"));
        choose(form, PrinterList::Trim, QStringLiteral("YES"));
        form.chkDefault()->setChecked(true);
        form.show();
        form.txtLocalAET()->setText(QStringLiteral("QARVEL"));
        form.txtLocalPort()->setText(QStringLiteral("11112"));
        // Saves. An empty message queue means OK raised no message.
        form.btnOK_Click();
        ASSERT_TRUE(takeMessages().isEmpty());
    }
    // The next login: the options dialog loads the printers from the users
    // database again.
    gPrinters().Clear();
    OptionForm loaded;
    ASSERT_EQ(gPrinters().Count(), 2);

    QImage picture(64, 80, QImage::Format_Grayscale8);
    picture.fill(90);
    // Every sheet gets one picture of grey 90 in a 1,1 standard format, the display format the
    // film box is checked for below.
    DicomPrintForm dialog(
        [&](const viewer::FilmSheet &) { return FilmPictures{viewer::StandardDisplayFormat(1, 1), {picture}}; });
    auto *printers = dialog.findChild<QComboBox *>(QStringLiteral("cbPrinter"));
    ASSERT_EQ(printers->count(), 2);
    EXPECT_EQ(printers->itemText(0), QStringLiteral("FILM-A"));
    EXPECT_EQ(printers->currentText(), QStringLiteral("MAMMO-LASER")) << "the default printer is selected";
    EXPECT_TRUE(dialog.findChild<QGroupBox *>(QStringLiteral("grpFilmBoxAttributes"))->isEnabled());
    EXPECT_EQ(shown(dialog, PrinterList::MediumType), QStringLiteral("MAMMO BLUE FILM"));
    EXPECT_EQ(shown(dialog, PrinterList::FilmSize), QStringLiteral("24CMX30CM"));
    EXPECT_EQ(shown(dialog, PrinterList::Trim), QStringLiteral("YES"));
    // Each list offers its whole value list, not only the stored value.
    for (const PrinterList list : AllPrinterLists)
        EXPECT_EQ(dialog.findChild<QComboBox *>(PrinterListControlName(list))->count(), PrinterValueList(list).size());

    dialog.findChild<QLineEdit *>(QStringLiteral("txtNumCopies"))->setText(QStringLiteral("2"));
    dialog.btnPrint_Click();
    EXPECT_TRUE(takeMessages().isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    const auto prints = printer.storedPrints();
    ASSERT_EQ(prints.size(), 1u) << printer.output().toStdString();
    DcmItem *box = nullptr;
    // Film box attributes are read from the print the peer stored. Session attributes such as
    // copies, priority, medium and destination are checked in the peer's logged dump instead.
    ASSERT_TRUE(prints[0]->getDataset()->findAndGetSequenceItem(DCM_RETIRED_FilmBoxContentSequence, box).good());
    EXPECT_EQ(TextOf(*box, DCM_ImageDisplayFormat), "STANDARD\\1,1");
    EXPECT_EQ(TextOf(*box, DCM_FilmSizeID), "24CMX30CM");
    EXPECT_EQ(TextOf(*box, DCM_FilmOrientation), "LANDSCAPE");
    EXPECT_EQ(TextOf(*box, DCM_MagnificationType), "REPLICATE");
    EXPECT_EQ(TextOf(*box, DCM_EmptyImageDensity), "WHITE");
    EXPECT_EQ(TextOf(*box, DCM_Trim), "YES");
    // The dump up to the N-DELETE response. (2000,0010), (2000,0020), (2000,0030) and (2000,0040)
    // are the film session's number of copies, priority, medium type and film destination,
    // matching the 2 copies typed in and the stored settings.
    const QString dump = printer.outputUntil(QStringLiteral("N-DELETE RSP"));
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0010\) IS \[2\])"))) << dump.toStdString();
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0020\) CS \[HIGH\])")));
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0030\) CS \[MAMMO BLUE FILM\])")));
    EXPECT_TRUE(dump.contains(QRegularExpression(R"(\(2000,0040\) CS \[MAGAZINE\])")));
}
