#include "FilmSettings.h"

namespace viewer {

namespace FilmValues {
const QStringList &MediumTypes()
{
    static const QStringList list{"PAPER", "CLEAR FILM", "BLUE FILM", "MAMMO CLEAR FILM", "MAMMO BLUE FILM"};
    return list;
}
const QStringList &Priorities()
{
    static const QStringList list{"LOW", "MED", "HIGH"};
    return list;
}
const QStringList &FilmDestinations()
{
    static const QStringList list{"MAGAZINE", "PROCESSOR"};
    return list;
}
const QStringList &MagnificationTypes()
{
    static const QStringList list{"NONE", "BILINEAR", "CUBIC", "REPLICATE"};
    return list;
}
const QStringList &SmoothingTypes()
{
    return MagnificationTypes();
}
const QStringList &FilmSizes()
{
    static const QStringList list{"8INX10IN", "8_5INX11IN", "10INX12IN", "10INX14IN", "11INX14IN", "11INX17IN",
                                  "14INX14IN", "14INX17IN", "24CMX24CM", "24CMX30CM", "A4", "A3"};
    return list;
}
const QStringList &FilmOrientations()
{
    static const QStringList list{"PORTRAIT", "LANDSCAPE"};
    return list;
}
const QStringList &EmptyImageDensities()
{
    static const QStringList list{"BLACK", "WHITE"};
    return list;
}
const QStringList &Trims()
{
    static const QStringList list{"YES", "NO"};
    return list;
}
} // namespace FilmValues

namespace {
void pick(QString &value, const QStringList &list, int index)
{
    if (index >= 0 && index < list.size())
        value = list.at(index);
}
} // namespace

FilmSettings FilmSettingsFrom(const PrinterValues &printer, const QString &callingAet)
{
    FilmSettings settings;
    settings.host = printer.host;
    settings.port = printer.port;
    settings.calledAet = printer.aet;
    settings.callingAet = callingAet;
    pick(settings.mediumType, FilmValues::MediumTypes(), printer.mediumType);
    pick(settings.priority, FilmValues::Priorities(), printer.priority);
    pick(settings.filmDestination, FilmValues::FilmDestinations(), printer.filmDestination);
    pick(settings.magnificationType, FilmValues::MagnificationTypes(), printer.magnificationType);
    pick(settings.smoothingType, FilmValues::SmoothingTypes(), printer.smoothingType);
    pick(settings.filmSize, FilmValues::FilmSizes(), printer.filmSize);
    pick(settings.filmOrientation, FilmValues::FilmOrientations(), printer.filmOrientation);
    pick(settings.emptyImageDensity, FilmValues::EmptyImageDensities(), printer.emptyImageDensity);
    pick(settings.trim, FilmValues::Trims(), printer.trim);
    settings.configurationInformation = printer.configInfo;
    return settings;
}

QString StandardDisplayFormat(int columns, int rows)
{
    return QStringLiteral("STANDARD\\%1,%2").arg(columns).arg(rows);
}

} // namespace viewer
