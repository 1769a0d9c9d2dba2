#pragma once

// The print dialog "DICOM Print": the printer (one of gPrinters, the default
// one selected), the film session and film box settings, and the print
// itself. A failed print leaves the dialog open with a message that names
// the reason.

#include "FilmSettings.h"
#include "PrintPictures.h"

#include <QDialog>

#include <cPrinters.h>

#include <array>
#include <functional>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace viewer {

class DicomPrintForm : public QDialog
{
    Q_OBJECT

public:
    // `pictures` makes what is printed when the reader presses Print, for
    // the sheet of the chosen film size and orientation.
    DicomPrintForm(std::function<FilmPictures(const FilmSheet &)> pictures, QWidget *parent = nullptr);

    // Places the dialog in the lower part of the right half of `viewerWindow`,
    // with its frame (not there before the first showing: estimated from
    // the program's other framed windows) whole in the work area of the
    // viewer's monitor.
    void PlaceOver(const QWidget &viewerWindow);

    // Where the dialog's frame goes: its left edge 100 twips right of the
    // viewer's middle, its bottom 200 twips above the viewer's, moved as
    // little as needed to lie whole in `screenArea`. `framedSize` is the
    // dialog's size with its frame.
    static QPoint FramePlacement(const QRect &viewerFrame, const QSize &framedSize, const QRect &screenArea);

    // The settings the dialog shows now, with the selected printer's address.
    FilmSettings CurrentSettings() const;

    void cbPrinter_Click();
    void udNoC_UpClick();
    void udNoC_DownClick();
    void btnPrint_Click();

private:
    QComboBox *makeBox(PrinterList list);
    QComboBox *box(PrinterList list) const { return m_boxes[static_cast<size_t>(list)]; }
    // The printer of the selected entry, null when none is selected or it is
    // no longer configured.
    cPrinters::Ptr selectedPrinter() const;

    std::function<FilmPictures(const FilmSheet &)> m_pictures;
    QComboBox *m_printer = nullptr;
    QGroupBox *m_session = nullptr;
    QGroupBox *m_filmBox = nullptr;
    QLineEdit *m_copies = nullptr;
    std::array<QComboBox *, AllPrinterLists.size()> m_boxes{};
    QLineEdit *m_configInfo = nullptr;
};

} // namespace viewer
