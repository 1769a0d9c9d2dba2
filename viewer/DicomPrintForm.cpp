/*
 * Builds the DICOM print dialog: a printer combo box filled from gPrinters(), and session and
 * film-box combo boxes that makeBox records in m_boxes by their PrinterList. Choosing a printer
 * (cbPrinter_Click) enables the two groups and loads that printer's stored values into them.
 * CurrentSettings merges those stored values with what the boxes show now. btnPrint_Click asks the
 * m_pictures callback for the pictures laid out on the chosen sheet and prints them; it closes the
 * dialog on success and keeps it open with a message on failure. PlaceOver sets the dialog over
 * the viewer window, kept inside the screen's work area.
 */
#include "DicomPrintForm.h"

#include "AppError.h"
#include "AppState.h"
#include "DicomPrintJob.h"
#include "ErrorLog.h"
#include "MessageService.h"
#include "Twips.h"
#include "WindowPlacement.h"

#include <QApplication>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace viewer {

namespace {

// Source name that LogError records for every failure of the print button.
const QString kPrintSource = QStringLiteral("DicomPrintForm btnPrint_Click");

} // namespace

// `pictures` may be empty; then btnPrint_Click prints with no pictures and the 1x1 display format.
DicomPrintForm::DicomPrintForm(std::function<FilmPictures(const FilmSheet &)> pictures, QWidget *parent)
    : QDialog(parent), m_pictures(std::move(pictures))
{
    setObjectName(QStringLiteral("DicomPrintForm"));
    setWindowTitle(QStringLiteral("DICOM Print"));
    auto *layout = new QVBoxLayout(this);

    auto *printerGroup = new QGroupBox(QStringLiteral("DICOM Printer Selection"), this);
    printerGroup->setObjectName(QStringLiteral("grpPrinter"));
    auto *printerRow = new QHBoxLayout(printerGroup);
    auto *printerLabel = new QLabel(QStringLiteral("DICOM printer:"), printerGroup);
    printerLabel->setObjectName(QStringLiteral("lblPrinter"));
    m_printer = new QComboBox(printerGroup);
    m_printer->setObjectName(QStringLiteral("cbPrinter"));
    printerRow->addWidget(printerLabel);
    printerRow->addWidget(m_printer, 1);
    layout->addWidget(printerGroup);

    m_session = new QGroupBox(QStringLiteral("Film Session Attributes"), this);
    m_session->setObjectName(QStringLiteral("grpFilmSession"));
    auto *sessionForm = new QFormLayout(m_session);
    m_copies = new QLineEdit(QStringLiteral("1"), m_session);
    m_copies->setObjectName(QStringLiteral("txtNumCopies"));
    // Same range of 1 to 99 that the up and down buttons keep.
    m_copies->setValidator(new QIntValidator(1, 99, m_copies));
    auto *up = new QToolButton(m_session);
    up->setObjectName(QStringLiteral("udNoC_Up"));
    up->setArrowType(Qt::UpArrow);
    auto *down = new QToolButton(m_session);
    down->setObjectName(QStringLiteral("udNoC_Down"));
    down->setArrowType(Qt::DownArrow);
    auto *copiesRow = new QHBoxLayout;
    copiesRow->addWidget(m_copies, 1);
    copiesRow->addWidget(up);
    copiesRow->addWidget(down);
    sessionForm->addRow(QStringLiteral("Num. of Copies:"), copiesRow);
    sessionForm->addRow(QStringLiteral("Medium Type:"), makeBox(PrinterList::MediumType));
    sessionForm->addRow(QStringLiteral(" Priority:"), makeBox(PrinterList::Priority));
    sessionForm->addRow(QStringLiteral("Film Destination:"), makeBox(PrinterList::FilmDestination));
    layout->addWidget(m_session);

    m_filmBox = new QGroupBox(QStringLiteral("Film Box Attributes"), this);
    m_filmBox->setObjectName(QStringLiteral("grpFilmBoxAttributes"));
    auto *boxForm = new QFormLayout(m_filmBox);
    boxForm->addRow(QStringLiteral("Film Size ID:"), makeBox(PrinterList::FilmSize));
    boxForm->addRow(QStringLiteral("Film Orientation:"), makeBox(PrinterList::FilmOrientation));
    boxForm->addRow(QStringLiteral("Magnification Type:"), makeBox(PrinterList::MagnificationType));
    boxForm->addRow(QStringLiteral("Smoothing Type:"), makeBox(PrinterList::SmoothType));
    boxForm->addRow(QStringLiteral("Trim:"), makeBox(PrinterList::Trim));
    boxForm->addRow(QStringLiteral("Empty Image Density:"), makeBox(PrinterList::EmptyImageDensity));
    m_configInfo = new QLineEdit(m_filmBox);
    m_configInfo->setObjectName(QStringLiteral("txtConfigInfo"));
    boxForm->addRow(QStringLiteral("Config Info:"), m_configInfo);
    layout->addWidget(m_filmBox);

    auto *buttons = new QHBoxLayout;
    auto *print = new QPushButton(QStringLiteral("DICOM Print"), this);
    print->setObjectName(QStringLiteral("btnPrint"));
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    buttons->addStretch(1);
    buttons->addWidget(print);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    connect(up, &QToolButton::clicked, this, &DicomPrintForm::udNoC_UpClick);
    connect(down, &QToolButton::clicked, this, &DicomPrintForm::udNoC_DownClick);
    connect(print, &QPushButton::clicked, this, &DicomPrintForm::btnPrint_Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    // The configured printers in their order, the default one selected;
    // without a default none is.
    int selected = -1;
    // The first printer marked as default is selected; later defaults are ignored.
    for (const cPrinters::Ptr &printer : gPrinters()) {
        m_printer->addItem(printer->AliasName(), printer->RemoteID());
        if (printer->IsDefault() && selected < 0)
            selected = m_printer->count() - 1;
    }
    m_printer->setCurrentIndex(selected);
    // Connected only after filling, so adding items to the empty box does not call the slot. The
    // explicit call then loads the initial printer, or disables both groups when none is selected.
    connect(m_printer, &QComboBox::currentIndexChanged, this, &DicomPrintForm::cbPrinter_Click);
    cbPrinter_Click();
}

QPoint DicomPrintForm::FramePlacement(const QRect &viewerFrame, const QSize &framedSize, const QRect &screenArea)
{
    // The dialog's left edge starts just right of the viewer's centre and its bottom just above
    // the viewer's bottom. Example: a viewer at (0,0) of size 1000x800 gives x = 500 +
    // TwipsToPixels(100) and y = 800 - height - TwipsToPixels(200).
    QPoint at(viewerFrame.left() + viewerFrame.width() / 2 + TwipsToPixels(100),
              viewerFrame.top() + viewerFrame.height() - framedSize.height() - TwipsToPixels(200));
    // Clamped so the framed dialog fits the area. Example: area right edge 1919 and width 600 give
    // at most x = 1320. When the dialog is wider than the area, std::max puts it at the area's
    // left edge.
    at.setX(std::max(screenArea.left(), std::min(at.x(), screenArea.right() + 1 - framedSize.width())));
    at.setY(std::max(screenArea.top(), std::min(at.y(), screenArea.bottom() + 1 - framedSize.height())));
    return at;
}

void DicomPrintForm::PlaceOver(const QWidget &viewerWindow)
{
    adjustSize();
    // Includes the window frame, so the clamp keeps the whole frame on screen and not just the
    // client area.
    const QSize framedSize = size().grownBy(ExpectedFrame(*this));
    const QRect viewer = viewerWindow.frameGeometry();
    const QRect area = WorkAreaAt(viewer.center());
    // An empty work area falls back to the viewer's own frame as the bounds.
    PlaceFrame(*this, FramePlacement(viewer, framedSize, area.isEmpty() ? viewer : area));
}

QComboBox *DicomPrintForm::makeBox(PrinterList list)
{
    auto *entries = new QComboBox(this);
    entries->setObjectName(PrinterListControlName(list));
    entries->addItems(PrinterValueList(list));
    // box(list) reads the box back through this slot, indexed by the enum's value.
    m_boxes[static_cast<size_t>(list)] = entries;
    return entries;
}

cPrinters::Ptr DicomPrintForm::selectedPrinter() const
{
    // -1 when no default printer existed or none is configured.
    if (m_printer->currentIndex() < 0)
        return nullptr;
    // Each item's data holds the printer's RemoteID, which is looked up again here.
    return gPrinters().GetPrinterByRemoteID(m_printer->currentData().toInt());
}

void DicomPrintForm::cbPrinter_Click()
{
    const cPrinters::Ptr printer = selectedPrinter();
    m_session->setEnabled(bool(printer));
    m_filmBox->setEnabled(bool(printer));
    if (!printer)
        return;
    for (const PrinterList list :
         {PrinterList::FilmDestination, PrinterList::FilmOrientation, PrinterList::FilmSize,
          PrinterList::EmptyImageDensity, PrinterList::MagnificationType, PrinterList::MediumType,
          PrinterList::Priority, PrinterList::SmoothType, PrinterList::Trim})
        box(list)->setCurrentIndex(ValidPrinterValue(list, PrinterSetting(*printer, list)));
    m_configInfo->setText(printer->ConfigInfo());
}

void DicomPrintForm::udNoC_UpClick()
{
    // toInt() gives 0 for empty or non-numeric text, so Up then writes 1. Example: "abc" becomes 0
    // and then 1, and "99" stays unchanged.
    const int copies = m_copies->text().trimmed().toInt();
    if (copies < 99)
        m_copies->setText(QString::number(std::max(1, copies + 1)));
}

void DicomPrintForm::udNoC_DownClick()
{
    // Down stops at 1; empty or non-numeric text (0) is left as it is. Example: "5" becomes "4".
    const int copies = m_copies->text().trimmed().toInt();
    if (copies >= 2)
        m_copies->setText(QString::number(std::min(99, copies - 1)));
}

FilmSettings DicomPrintForm::CurrentSettings() const
{
    FilmSettings settings;
    // Without a printer, the settings keep FilmSettings' defaults before the dialog's values
    // overwrite them.
    if (const cPrinters::Ptr printer = selectedPrinter())
        settings = FilmSettingsFrom(*printer, gLocalAET);
    // What the reader chose in the dialog goes, not only what is stored.
    settings.copies = m_copies->text();
    // Every list setting is taken from its box, replacing the stored value.
    for (const PrinterList list : AllPrinterLists)
        FilmSettingOf(settings, list) = box(list)->currentText();
    settings.configurationInformation = m_configInfo->text();
    return settings;
}

void DicomPrintForm::btnPrint_Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString reason;
    try {
        if (!selectedPrinter())
            throw AppError(ErrorNumber::Dicom, QStringLiteral("No printer is selected."));
        FilmSettings settings = CurrentSettings();
        FilmPictures film =
            m_pictures ? m_pictures(FilmSheetOf(settings.filmSize, settings.filmOrientation)) : FilmPictures{};
        // When the callback gives no display format, the standard 1x1 format is used.
        settings.displayFormat = film.displayFormat.isEmpty() ? StandardDisplayFormat(1, 1) : film.displayFormat;
        PrintFilm(settings, film.pictures);
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), kPrintSource);
        reason = e.description();
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), kPrintSource);
        reason = QString::fromLocal8Bit(e.what());
    }
    // Both catch blocks fall through to here, so the wait cursor is removed before any message box
    // appears.
    QApplication::restoreOverrideCursor();
    // An empty reason means neither catch block ran.
    if (reason.isEmpty()) {
        accept();
        return;
    }
    // The dialog stays open so the reader can print again or cancel.
    ShowMessage(QStringLiteral("The film was not printed: %1").arg(reason), MessageIcon::Exclamation);
}

} // namespace viewer
