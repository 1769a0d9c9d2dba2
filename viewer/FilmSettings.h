#pragma once

// What a print sends to a DICOM printer: where the printer is and the values
// of the film session and film box, as they go on the wire.

#include <QString>
#include <QStringList>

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

// The fixed value lists of the print settings, index 0 first; a printer's
// stored settings are indices into them.
namespace FilmValues {
const QStringList &MediumTypes();
const QStringList &Priorities();
const QStringList &FilmDestinations();
const QStringList &MagnificationTypes();
const QStringList &SmoothingTypes();
const QStringList &FilmSizes();
const QStringList &FilmOrientations();
const QStringList &EmptyImageDensities();
const QStringList &Trims();
}

// A printer as the configuration keeps it: where it is and its settings as
// indices into the value lists (an index outside a list leaves that value at
// its default).
struct PrinterValues
{
    QString host;
    int port = 0;
    QString aet;
    int mediumType = 0, priority = 0, filmDestination = 0, magnificationType = 0, smoothingType = 0,
        filmSize = 0, filmOrientation = 0, emptyImageDensity = 0, trim = 0;
    QString configInfo;
};

FilmSettings FilmSettingsFrom(const PrinterValues &printer, const QString &callingAet);

// "STANDARD\<columns>,<rows>".
QString StandardDisplayFormat(int columns, int rows);

} // namespace viewer
