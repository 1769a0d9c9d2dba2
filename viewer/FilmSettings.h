#pragma once

// What a print sends to a DICOM printer: where the printer is and the values
// of the film session and film box, as they go on the wire.

#include <PrinterValueLists.h>

#include <QString>

class cPrinter;

namespace viewer {

struct FilmSettings
{
    QString host;
    int port = 0;
    QString calledAet;
    QString callingAet;

    // Film session.
    QString copies = QStringLiteral("1");   // as typed; only 1 to 99 is sent
    QString priority = QStringLiteral("MED");
    QString mediumType = QStringLiteral("PAPER");
    QString filmDestination = QStringLiteral("MAGAZINE");

    // Film box.
    QString displayFormat = QStringLiteral("STANDARD\\1,1");
    QString filmOrientation = QStringLiteral("PORTRAIT");
    QString filmSize = QStringLiteral("8INX10IN");
    QString magnificationType = QStringLiteral("NONE");
    QString smoothingType = QStringLiteral("NONE");   // sent only with CUBIC magnification
    QString borderDensity;                            // not sent when empty
    QString emptyImageDensity = QStringLiteral("BLACK");
    QString trim = QStringLiteral("NO");
    QString configurationInformation;                 // not sent when empty
};

// The text a printer list's entry goes under in the settings.
QString &FilmSettingOf(FilmSettings &settings, PrinterList list);

// What a configured printer sends: its node's address, and for each value
// list the text of the printer's stored entry (an index that names no entry
// sends the list's default).
FilmSettings FilmSettingsFrom(const cPrinter &printer, const QString &callingAet);

// "STANDARD\<columns>,<rows>".
QString StandardDisplayFormat(int columns, int rows);

} // namespace viewer
