/*
 * Fills the film settings a print sends from a configured printer. FilmSettingOf maps each printer
 * value list to the text field it sets, and FilmSettingsFrom copies the node's address and titles,
 * then writes every list's entry through that mapping.
 */
#include "FilmSettings.h"

#include <cPrinter.h>

namespace viewer {

QString &FilmSettingOf(FilmSettings &settings, PrinterList list)
{
    switch (list) {
    case PrinterList::MediumType: return settings.mediumType;
    case PrinterList::Priority: return settings.priority;
    case PrinterList::FilmDestination: return settings.filmDestination;
    case PrinterList::MagnificationType: return settings.magnificationType;
    case PrinterList::SmoothType: return settings.smoothingType;
    case PrinterList::FilmSize: return settings.filmSize;
    case PrinterList::FilmOrientation: return settings.filmOrientation;
    case PrinterList::EmptyImageDensity: return settings.emptyImageDensity;
    case PrinterList::Trim: return settings.trim;
    }
    // Reached only by a value outside the listed enumerators, which then maps to the trim field.
    return settings.trim;
}

FilmSettings FilmSettingsFrom(const cPrinter &printer, const QString &callingAet)
{
    FilmSettings settings;
    settings.host = printer.IPaddress();
    settings.port = printer.Port();
    settings.calledAet = printer.AET();
    settings.callingAet = callingAet;
    // Each list stores the entry at the index ValidPrinterValue gives for the printer's stored
    // setting.
    for (const PrinterList list : AllPrinterLists)
        FilmSettingOf(settings, list) = PrinterValueList(list).at(ValidPrinterValue(list, PrinterSetting(printer, list)));
    settings.configurationInformation = printer.ConfigInfo();
    return settings;
}

QString StandardDisplayFormat(int columns, int rows)
{
    return QStringLiteral("STANDARD\\%1,%2").arg(columns).arg(rows);
}

} // namespace viewer
