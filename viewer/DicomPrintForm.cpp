#include "DicomPrintForm.h"

#include "AppError.h"
#include "AppState.h"
#include "DicomPrintJob.h"
#include "ErrorLog.h"
#include "MessageService.h"
#include "Twips.h"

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

namespace viewer {

namespace {

PrinterListSource &source()
{
    static PrinterListSource function;
    return function;
}

const QString kPrintSource = QStringLiteral("DicomPrintForm btnPrint_Click");

} // namespace

void SetPrinterListSource(PrinterListSource function)
{
    source() = std::move(function);
}

std::vector<PrinterChoice> ConfiguredPrinters()
{
    return source() ? source()() : std::vector<PrinterChoice>();
}

std::optional<PrinterChoice> DefaultPrinter()
{
    const std::vector<PrinterChoice> printers = ConfiguredPrinters();
    if (printers.empty())
        return std::nullopt;
    for (const PrinterChoice &printer : printers)
        if (printer.isDefault)
            return printer;
    return printers.front();
}

DicomPrintForm::DicomPrintForm(std::function<FilmPictures()> pictures, QWidget *parent)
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
    m_medium = makeBox(QStringLiteral("cbMediumType"), FilmValues::MediumTypes());
    sessionForm->addRow(QStringLiteral("Medium Type:"), m_medium);
    m_priority = makeBox(QStringLiteral("cbPriority"), FilmValues::Priorities());
    sessionForm->addRow(QStringLiteral(" Priority:"), m_priority);
    m_destination = makeBox(QStringLiteral("cbDestination"), FilmValues::FilmDestinations());
    sessionForm->addRow(QStringLiteral("Film Destination:"), m_destination);
    layout->addWidget(m_session);

    m_filmBox = new QGroupBox(QStringLiteral("Film Box Attributes"), this);
    m_filmBox->setObjectName(QStringLiteral("grpFilmBoxAttributes"));
    auto *boxForm = new QFormLayout(m_filmBox);
    m_filmSize = makeBox(QStringLiteral("cbFilmSize"), FilmValues::FilmSizes());
    boxForm->addRow(QStringLiteral("Film Size ID:"), m_filmSize);
    m_orientation = makeBox(QStringLiteral("cbFilmOrientation"), FilmValues::FilmOrientations());
    boxForm->addRow(QStringLiteral("Film Orientation:"), m_orientation);
    m_magnification = makeBox(QStringLiteral("cbMagType"), FilmValues::MagnificationTypes());
    boxForm->addRow(QStringLiteral("Magnification Type:"), m_magnification);
    m_smoothing = makeBox(QStringLiteral("cbSmooth"), FilmValues::SmoothingTypes());
    boxForm->addRow(QStringLiteral("Smoothing Type:"), m_smoothing);
    m_trim = makeBox(QStringLiteral("cbTrim"), FilmValues::Trims());
    boxForm->addRow(QStringLiteral("Trim:"), m_trim);
    m_density = makeBox(QStringLiteral("cbImgDens"), FilmValues::EmptyImageDensities());
    boxForm->addRow(QStringLiteral("Empty Image Density:"), m_density);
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

    // The printers, the default one selected; without a default none is.
    m_printers = ConfiguredPrinters();
    int selected = -1;
    for (size_t i = 0; i < m_printers.size(); ++i) {
        m_printer->addItem(m_printers[i].aliasName, m_printers[i].remoteId);
        if (m_printers[i].isDefault && selected < 0)
            selected = int(i);
    }
    m_printer->setCurrentIndex(selected);
    connect(m_printer, &QComboBox::currentIndexChanged, this, &DicomPrintForm::cbPrinter_Click);
    cbPrinter_Click();
}

void DicomPrintForm::PlaceOver(const QWidget &viewerWindow)
{
    adjustSize();
    const QRect frame = viewerWindow.frameGeometry();
    move(frame.left() + frame.width() / 2 + TwipsToPixels(100),
         frame.top() + frame.height() - frameGeometry().height() - TwipsToPixels(200));
}

QComboBox *DicomPrintForm::makeBox(const QString &name, const QStringList &entries)
{
    auto *box = new QComboBox(this);
    box->setObjectName(name);
    box->addItems(entries);
    return box;
}

void DicomPrintForm::cbPrinter_Click()
{
    const int index = m_printer->currentIndex();
    const bool found = index >= 0 && index < int(m_printers.size());
    m_session->setEnabled(found);
    m_filmBox->setEnabled(found);
    if (!found)
        return;
    const PrinterValues &values = m_printers[size_t(index)].values;
    const auto select = [](QComboBox *box, int entry) {
        if (entry >= 0 && entry < box->count())
            box->setCurrentIndex(entry);
    };
    select(m_destination, values.filmDestination);
    select(m_orientation, values.filmOrientation);
    select(m_filmSize, values.filmSize);
    select(m_density, values.emptyImageDensity);
    select(m_magnification, values.magnificationType);
    select(m_medium, values.mediumType);
    select(m_priority, values.priority);
    select(m_smoothing, values.smoothingType);
    select(m_trim, values.trim);
    m_configInfo->setText(values.configInfo);
}

void DicomPrintForm::udNoC_UpClick()
{
    const int copies = m_copies->text().trimmed().toInt();
    if (copies < 99)
        m_copies->setText(QString::number(std::max(1, copies + 1)));
}

void DicomPrintForm::udNoC_DownClick()
{
    const int copies = m_copies->text().trimmed().toInt();
    if (copies >= 2)
        m_copies->setText(QString::number(std::min(99, copies - 1)));
}

FilmSettings DicomPrintForm::CurrentSettings() const
{
    const int index = m_printer->currentIndex();
    FilmSettings settings;
    if (index >= 0 && index < int(m_printers.size()))
        settings = FilmSettingsFrom(m_printers[size_t(index)].values, gLocalAET);
    settings.copies = m_copies->text();
    settings.mediumType = m_medium->currentText();
    settings.priority = m_priority->currentText();
    settings.filmDestination = m_destination->currentText();
    settings.filmSize = m_filmSize->currentText();
    settings.filmOrientation = m_orientation->currentText();
    settings.magnificationType = m_magnification->currentText();
    settings.smoothingType = m_smoothing->currentText();
    settings.emptyImageDensity = m_density->currentText();
    settings.trim = m_trim->currentText();
    settings.configurationInformation = m_configInfo->text();
    return settings;
}

void DicomPrintForm::btnPrint_Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QString reason;
    try {
        if (m_printer->currentIndex() < 0)
            throw AppError(ErrorNumber::Dicom, QStringLiteral("No printer is selected."));
        FilmPictures film = m_pictures ? m_pictures() : FilmPictures{};
        FilmSettings settings = CurrentSettings();
        settings.displayFormat = film.displayFormat.isEmpty() ? StandardDisplayFormat(1, 1) : film.displayFormat;
        PrintFilm(settings, film.pictures);
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), kPrintSource);
        reason = e.description();
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), kPrintSource);
        reason = QString::fromLocal8Bit(e.what());
    }
    QApplication::restoreOverrideCursor();
    if (reason.isEmpty()) {
        accept();
        return;
    }
    // The dialog stays open so the reader can print again or cancel.
    ShowMessage(QStringLiteral("The film was not printed: %1").arg(reason), MessageIcon::Exclamation);
}

} // namespace viewer
