/*
 * Moves film settings between tblPrinters rows and cPrinter objects. Loading matches each row to a
 * printer by its remote node id and passes every stored index through ValidPrinterValue. Saving
 * builds a full row from the printer and writes it inside one transaction.
 */
#include "PrinterSettings.h"

#include "PrinterValueLists.h"
#include "UsersDatabase.h"
#include "cPrinters.h"

#include <DbConnection.h>

void LoadStoredPrinterSettings(cPrinters &printers, DbConnection &users)
{
    for (const PrinterSettingsRecord &row : SelectPrinterSettings(users)) {
        const auto printer = printers.GetPrinterByRemoteID(row.tblRemoteID);
        // Rows of nodes the list does not hold leave no trace in memory.
        if (!printer)
            continue;
        printer->SetConfigInfo(row.f_config_info.value_or(QString()));
        printer->SetEmptyImageDensity(ValidPrinterValue(PrinterList::EmptyImageDensity, row.f_img_dens));
        printer->SetFilmDestination(ValidPrinterValue(PrinterList::FilmDestination, row.f_destination));
        printer->SetFilmOrientation(ValidPrinterValue(PrinterList::FilmOrientation, row.f_filmorientation));
        printer->SetFilmSizeID(ValidPrinterValue(PrinterList::FilmSize, row.f_filmsize_id));
        // Any nonzero stored flag counts as default.
        printer->SetIsDefault(row.f_isdefault != 0);
        printer->SetMagnificationType(ValidPrinterValue(PrinterList::MagnificationType, row.f_mag_type));
        printer->SetMediumType(ValidPrinterValue(PrinterList::MediumType, row.f_medium_type));
        printer->SetPriority(ValidPrinterValue(PrinterList::Priority, row.f_prio));
        printer->SetSmoothType(ValidPrinterValue(PrinterList::SmoothType, row.f_smooth_type));
        printer->SetTrim(ValidPrinterValue(PrinterList::Trim, row.f_trim));
    }
}

void SavePrinterSettings(DbConnection &users, cPrinters &printers, const cPrinter &printer)
{
    PrinterSettingsRecord row;
    row.tblRemoteID = printer.RemoteID();
    row.f_medium_type = printer.MediumType();
    row.f_filmsize_id = printer.FilmSizeID();
    row.f_filmorientation = printer.FilmOrientation();
    row.f_mag_type = printer.MagnificationType();
    row.f_smooth_type = printer.SmoothType();
    row.f_trim = printer.Trim();
    row.f_prio = printer.Priority();
    row.f_img_dens = printer.EmptyImageDensity();
    row.f_destination = printer.FilmDestination();
    row.f_config_info = printer.ConfigInfo();
    row.f_isdefault = printer.IsDefault() ? 1 : 0;

    users.EnsureOpen();
    DbTransaction transaction(users);
    // The row is made first so that the update has a row to change. The other flags are cleared
    // before the update, so this printer's own flag of 1 is the one left standing.
    EnsurePrinterRow(users, row.tblRemoteID);
    if (printer.IsDefault())
        ClearDefaultPrinterFlags(users);
    UpdatePrinterSettings(users, row);
    transaction.Commit();
    // In-memory flags change only after the commit, so a throw from any step above leaves the
    // other printers as they were.
    if (printer.IsDefault())
        printers.MakeSoleDefault(printer);
}
