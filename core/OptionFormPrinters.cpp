// The options dialog's print page: the film settings of one printer at a
// time (the current printer) and the default printer.
#include "OptionForm.h"

#include "AppState.h"
#include "PrinterSettings.h"
#include "PrinterValueLists.h"

#include <AppError.h>
#include <DbConnection.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Row captions of the print page's lists; the empty string after the switch covers only a value
// outside the enum.
const char *captionOf(PrinterList list)
{
    switch (list) {
    case PrinterList::MediumType: return "Medium Type:";
    case PrinterList::Priority: return "Priority:";
    case PrinterList::FilmDestination: return "Film Destination:";
    case PrinterList::MagnificationType: return "Magnification Type:";
    case PrinterList::SmoothType: return "Smoothing Type:";
    case PrinterList::FilmSize: return "Film Size ID:";
    case PrinterList::FilmOrientation: return "Film Orientation:";
    case PrinterList::EmptyImageDensity: return "Empty Image Density:";
    case PrinterList::Trim: return "Trim:";
    }
    return "";
}

// Only these three lists sit in the film session group; all others go to the film box group.
bool isSessionAttribute(PrinterList list)
{
    return list == PrinterList::MediumType || list == PrinterList::Priority || list == PrinterList::FilmDestination;
}

} // namespace

QWidget *OptionForm::buildPrintPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabPrint"));
    auto *layout = new QVBoxLayout(page);

    auto *grpPrinter = new QGroupBox(QStringLiteral("DICOM Printer Selection"), page);
    grpPrinter->setObjectName(QStringLiteral("grpPrinter"));
    auto *printerRow = new QHBoxLayout(grpPrinter);
    printerRow->addWidget(new QLabel(QStringLiteral("DICOM printer:"), grpPrinter));
    m_cbPrinter = new QComboBox(grpPrinter);
    m_cbPrinter->setObjectName(QStringLiteral("cbPrinter"));
    m_cbPrinter->setMinimumWidth(200);
    printerRow->addWidget(m_cbPrinter, 1);
    m_chkDefault = new QCheckBox(QStringLiteral("Default"), grpPrinter);
    m_chkDefault->setObjectName(QStringLiteral("chkDefault"));
    printerRow->addWidget(m_chkDefault);
    layout->addWidget(grpPrinter);

    m_grpFilmSession = new QGroupBox(QStringLiteral("Film Session Attributes"), page);
    m_grpFilmSession->setObjectName(QStringLiteral("grpFilmSession"));
    auto *session = new QFormLayout(m_grpFilmSession);
    m_grpFilmBoxAttributes = new QGroupBox(QStringLiteral("Film Box Attributes"), page);
    m_grpFilmBoxAttributes->setObjectName(QStringLiteral("grpFilmBoxAttributes"));
    auto *filmBox = new QFormLayout(m_grpFilmBoxAttributes);

    // The film box's lists in the order the page shows them.
    const PrinterList boxOrder[] = {PrinterList::FilmSize, PrinterList::FilmOrientation,
                                    PrinterList::MagnificationType, PrinterList::SmoothType, PrinterList::Trim,
                                    PrinterList::EmptyImageDensity};
    // Each list's box is made in AllPrinterLists order and kept in m_printerLists at the list's
    // enum value, which is how showPrinter and PrinterListBox reach it.
    for (PrinterList list : AllPrinterLists) {
        QGroupBox *group = isSessionAttribute(list) ? m_grpFilmSession : m_grpFilmBoxAttributes;
        auto *box = new QComboBox(group);
        box->setObjectName(PrinterListControlName(list));
        box->addItems(PrinterValueList(list));
        box->setCurrentIndex(-1);
        m_printerLists[static_cast<int>(list)] = box;
        // Session rows are added here in the loop's order; film box rows are added after the loop,
        // in boxOrder.
        if (isSessionAttribute(list))
            session->addRow(QString::fromLatin1(captionOf(list)), box);
        // A choice goes straight into the current printer in memory; -1, shown when a box has no
        // choice, is ignored. Nothing reaches the database until SaveCurrentPrinterSettings runs.
        connect(box, &QComboBox::currentIndexChanged, this, [this, list](int index) {
            if (m_currentPrinter && index >= 0)
                SetPrinterSetting(*m_currentPrinter, list, index);
        });
    }
    for (PrinterList list : boxOrder)
        filmBox->addRow(QString::fromLatin1(captionOf(list)), m_printerLists[static_cast<int>(list)]);
    m_txtConfigInfo = new QLineEdit(m_grpFilmBoxAttributes);
    m_txtConfigInfo->setObjectName(QStringLiteral("txtConfigInfo"));
    filmBox->addRow(QStringLiteral("Config Info:"), m_txtConfigInfo);

    auto *groups = new QHBoxLayout;
    groups->addWidget(m_grpFilmSession, 0, Qt::AlignTop);
    groups->addWidget(m_grpFilmBoxAttributes, 1);
    layout->addLayout(groups);
    layout->addStretch();

    // Both groups stay disabled until cbPrinter_Click shows a printer.
    m_grpFilmSession->setEnabled(false);
    m_grpFilmBoxAttributes->setEnabled(false);

    // m_showingPrinter is set around the changes the code itself makes to the box, so only a
    // change the reader makes saves the old printer and switches.
    connect(m_cbPrinter, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!m_showingPrinter)
            cbPrinter_Click(index);
    });
    // The default flag and the config text also change only the printer in memory.
    connect(m_chkDefault, &QCheckBox::toggled, this, [this](bool on) {
        if (m_currentPrinter)
            m_currentPrinter->SetIsDefault(on);
    });
    connect(m_txtConfigInfo, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (m_currentPrinter)
            m_currentPrinter->SetConfigInfo(text);
    });
    return page;
}

void OptionForm::addPrinterEntry(const QString &alias, qint32 id)
{
    // A new entry never changes the printer shown.
    m_showingPrinter = true;
    // Example: on an empty box the current index is -1, addItem makes the first entry current, and
    // restoring -1 leaves no printer shown; with the guard set, cbPrinter_Click does not run.
    const int current = m_cbPrinter->currentIndex();
    m_cbPrinter->addItem(alias, id);
    m_cbPrinter->setCurrentIndex(current);
    m_showingPrinter = false;
}

// Switches the page to the printer of the box entry, whose data is the printer's remote ID; -1
// shows none.
void OptionForm::cbPrinter_Click(int index)
{
    // The printer being left is saved first.
    if (m_currentPrinter && !SaveCurrentPrinterSettings()) {
        // The reader stays with the printer whose settings were not stored.
        m_showingPrinter = true;
        m_cbPrinter->setCurrentIndex(m_cbPrinter->findData(m_currentPrinter->RemoteID()));
        m_showingPrinter = false;
        return;
    }
    // The remote ID kept as the entry's data finds the printer in the global set.
    m_currentPrinter = index >= 0 ? gPrinters().GetPrinterByRemoteID(m_cbPrinter->itemData(index).toInt())
                                  : cPrinters::Ptr();
    m_grpFilmSession->setEnabled(static_cast<bool>(m_currentPrinter));
    m_grpFilmBoxAttributes->setEnabled(static_cast<bool>(m_currentPrinter));
    if (m_currentPrinter)
        showPrinter(*m_currentPrinter);
}

void OptionForm::showPrinter(const cPrinter &printer)
{
    // Setting a box runs its handler, which stores the same value back.
    const cPrinter shown = printer;
    for (PrinterList list : AllPrinterLists)
        m_printerLists[static_cast<int>(list)]->setCurrentIndex(PrinterSetting(shown, list));
    m_chkDefault->setChecked(shown.IsDefault());
    m_txtConfigInfo->setText(shown.ConfigInfo());
}

// The whole printer set goes with the current printer to SavePrinterSettings; an error is reported
// and turns into false.
bool OptionForm::SaveCurrentPrinterSettings()
{
    if (!m_currentPrinter)
        return true;
    try {
        SavePrinterSettings(*gUsersConnection, gPrinters(), *m_currentPrinter);
        return true;
    } catch (const AppError &e) {
        reportFailure(e, QStringLiteral("OptionForm SaveCurrentPrinterSettings"));
        return false;
    }
}
