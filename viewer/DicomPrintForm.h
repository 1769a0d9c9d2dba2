#pragma once

// The print dialog "DICOM Print": the printer, the film session and film box
// settings, and the print itself. A failed print leaves the dialog open with
// a message that names the reason.

#include "FilmSettings.h"
#include "PrintPictures.h"

#include <QDialog>

#include <functional>
#include <vector>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace viewer {

// A printer of the configuration as the dialog lists it.
struct PrinterChoice
{
    QString aliasName;
    QString remoteId;
    bool isDefault = false;
    PrinterValues values;
};

// Where the printers come from (the configuration installs it).
using PrinterListSource = std::function<std::vector<PrinterChoice>()>;
void SetPrinterListSource(PrinterListSource source);
std::vector<PrinterChoice> ConfiguredPrinters();
// The printer marked default, else the first one; nullopt without printers.
std::optional<PrinterChoice> DefaultPrinter();

class DicomPrintForm : public QDialog
{
    Q_OBJECT

public:
    // `pictures` makes what is printed when the reader presses Print.
    DicomPrintForm(std::function<FilmPictures()> pictures, QWidget *parent = nullptr);

    // Places the dialog in the lower part of the right half of `viewerWindow`.
    void PlaceOver(const QWidget &viewerWindow);

    // The settings the dialog shows now, with the selected printer's address.
    FilmSettings CurrentSettings() const;

    void cbPrinter_Click();
    void udNoC_UpClick();
    void udNoC_DownClick();
    void btnPrint_Click();

private:
    QComboBox *makeBox(const QString &name, const QStringList &entries);

    std::function<FilmPictures()> m_pictures;
    std::vector<PrinterChoice> m_printers;
    QComboBox *m_printer = nullptr;
    QGroupBox *m_session = nullptr;
    QGroupBox *m_filmBox = nullptr;
    QLineEdit *m_copies = nullptr;
    QComboBox *m_medium = nullptr, *m_priority = nullptr, *m_destination = nullptr, *m_magnification = nullptr,
              *m_smoothing = nullptr, *m_filmSize = nullptr, *m_orientation = nullptr, *m_density = nullptr,
              *m_trim = nullptr;
    QLineEdit *m_configInfo = nullptr;
};

} // namespace viewer
