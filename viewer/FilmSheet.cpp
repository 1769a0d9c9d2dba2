/*
 * Turns a Film Size ID and orientation into a sheet in millimetres, and gives how many millimetres
 * a picture's pixel covers once fitted into its grid box.
 */
#include "FilmSheet.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace viewer {

namespace {

constexpr double kMillimetresPerInch = 25.4;

// "8", "8_5" (8.5) in inches or centimetres, as millimetres.
double lengthOf(const QString &number, const QString &unit)
{
    QString text = number;
    // An underscore stands for the decimal point: "8_5" reads as 8.5.
    text.replace(QLatin1Char('_'), QLatin1Char('.'));
    // Any unit other than IN is centimetres; 8 inches gives 203.2 mm.
    return text.toDouble() * (unit == QLatin1String("IN") ? kMillimetresPerInch : 10.0);
}

} // namespace

FilmSheet FilmSheetOf(const QString &filmSizeId, const QString &orientation)
{
    static const QRegularExpression pattern(QStringLiteral("^(\\d+(?:_\\d+)?)(IN|CM)X(\\d+(?:_\\d+)?)(IN|CM)$"));
    const QString id = filmSizeId.trimmed().toUpper();
    FilmSheet sheet;
    if (id == QLatin1String("A4")) {
        sheet = FilmSheet{210.0, 297.0};
    } else if (id == QLatin1String("A3")) {
        sheet = FilmSheet{297.0, 420.0};
    } else if (const QRegularExpressionMatch match = pattern.match(id); match.hasMatch()) {
        const double a = lengthOf(match.captured(1), match.captured(2));
        const double b = lengthOf(match.captured(3), match.captured(4));
        // A zero length such as "0INX10IN" keeps the default sheet.
        if (a > 0.0 && b > 0.0)
            sheet = FilmSheet{std::min(a, b), std::max(a, b)};
    }
    if (orientation.trimmed().toUpper() == QLatin1String("LANDSCAPE"))
        std::swap(sheet.widthMillimetres, sheet.heightMillimetres);
    return sheet;
}

double MillimetresPerPixel(const FilmSheet &sheet, int columns, int rows, QSize picture)
{
    // An empty picture gives 0 rather than dividing by a zero size.
    if (picture.isEmpty())
        return 0.0;
    // Zero or negative counts are taken as one box.
    const double boxWidth = sheet.widthMillimetres / std::max(1, columns);
    const double boxHeight = sheet.heightMillimetres / std::max(1, rows);
    // The tighter ratio fits the whole picture: boxes of 101.6 x 127 mm for a 1000 x 1000 picture
    // give 0.1016.
    return std::min(boxWidth / picture.width(), boxHeight / picture.height());
}

} // namespace viewer
