#pragma once

#include <QString>
#include <QStringList>

#include <array>

class cPrinter;

// The nine fixed value lists of a printer's film settings. A setting is
// stored as the position of its entry (from 0); the entry's text is the
// DICOM term the print sends. The options dialog and the print dialog offer
// exactly these lists.
enum class PrinterList {
    MediumType,
    Priority,
    FilmDestination,
    MagnificationType,
    SmoothType,
    FilmSize,
    FilmOrientation,
    EmptyImageDensity,
    Trim,
};

// In the order the dialogs fill them (medium type first, trim last).
constexpr std::array<PrinterList, 9> AllPrinterLists = {
    PrinterList::MediumType,        PrinterList::Priority,   PrinterList::FilmDestination,
    PrinterList::MagnificationType, PrinterList::SmoothType, PrinterList::FilmSize,
    PrinterList::FilmOrientation,   PrinterList::EmptyImageDensity, PrinterList::Trim,
};

const QStringList &PrinterValueList(PrinterList list);
// The entry a new printer starts with.
qint32 DefaultPrinterValue(PrinterList list);
// The combo box of the print pages that shows the list ("cbMediumType", ...).
QString PrinterListControlName(PrinterList list);

// A printer's setting of one list, and setting it.
qint32 PrinterSetting(const cPrinter &printer, PrinterList list);
void SetPrinterSetting(cPrinter &printer, PrinterList list, qint32 index);

// Every film setting at its default entry, no configuration text, not default.
void ApplyDefaultFilmSettings(cPrinter &printer);
// An index that names no entry of its list is read as the list's default,
// so a damaged stored value never reaches a printer.
qint32 ValidPrinterValue(PrinterList list, qint64 stored);
