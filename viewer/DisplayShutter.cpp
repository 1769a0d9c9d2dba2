/*
 * Builds display shutters from boxes drawn on an image and moves them into and out of a DICOM
 * item's shutter attributes. FromRectangle and FromEllipse normalise and round the drawn box.
 * WriteDisplayShutter writes the shape attributes and then the presentation value, throwing
 * AppError at the first failed write. ReadDisplayShutter reads a shutter back and, through its
 * optional problem string, says why a present but unusable shutter was refused.
 */
#include "DisplayShutter.h"

#include "AppError.h"
#include "Twips.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// Throws AppError naming the tag and the status text; attributes written before the failure stay
// in the item.
void put(DcmItem &item, const DcmTagKey &key, const QByteArray &value)
{
    const OFCondition status = item.putAndInsertString(key, value.constData());
    if (status.bad())
        throw AppError(ErrorNumber::Dicom, QStringLiteral("Cannot write the shutter attribute %1: %2")
                                               .arg(QString::fromLatin1(key.toString().c_str()),
                                                    QString::fromLatin1(status.text())));
}

QByteArray number(int value)
{
    return QByteArray::number(value);
}

// nullopt when the attribute is absent or does not read as a signed 32-bit value.
std::optional<int> integerOf(DcmItem &item, const DcmTagKey &key, unsigned long position = 0)
{
    Sint32 value = 0;
    if (item.findAndGetSint32(key, value, position).bad())
        return std::nullopt;
    return int(value);
}

// Parses the text itself so a centre such as 255.5 keeps its half; text that does not parse as a
// number gives nullopt.
std::optional<double> decimalOf(DcmItem &item, const DcmTagKey &key, unsigned long position)
{
    OFString text;
    if (item.findAndGetOFString(key, text, position).bad())
        return std::nullopt;
    bool ok = false;
    const double value = QString::fromLatin1(text.c_str()).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}



// A box drawn in any direction: its left, top, width and height, normalised
// and each rounded to a whole number, halves to the even one.
struct WholeBox
{
    int left = 0, top = 0, width = 0, height = 0;
};

WholeBox wholeBox(double left, double top, double width, double height)
{
    // A box drawn right to left, left 10 and width -4, becomes left 6 and width 4; rounding
    // happens only after this.
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
    return WholeBox{NearestWhole(left), NearestWhole(top), NearestWhole(width), NearestWhole(height)};
}

} // namespace

DisplayShutter DisplayShutter::FromRectangle(double left, double top, double width, double height)
{
    const WholeBox box = wholeBox(left, top, width, height);
    DisplayShutter shutter;
    shutter.shape = Shape::Rectangular;
    shutter.left = box.left;
    // Right and bottom come from the rounded parts, so right - left always equals the rounded
    // width.
    shutter.right = box.left + box.width;
    shutter.top = box.top;
    shutter.bottom = box.top + box.height;
    return shutter;
}

DisplayShutter DisplayShutter::FromEllipse(double left, double top, double width, double height)
{
    const WholeBox box = wholeBox(left, top, width, height);
    DisplayShutter shutter;
    shutter.shape = Shape::Circular;
    // The centre can fall on a half: left 3 and width 5 give centreColumn 5.5.
    shutter.centreRow = box.top + box.height / 2.0;
    shutter.centreColumn = box.left + box.width / 2.0;
    // Width 5 and height 3 give 5 / 2 + 0.5 = 3, so radius 3; width 4 gives 2.5, which goes to the
    // even 2.
    shutter.radius = NearestWhole(std::max(box.width, box.height) / 2.0 + 0.5);
    return shutter;
}

DisplayShutter DisplayShutter::Whole() const
{
    DisplayShutter whole = *this;
    // Only the centre is rounded; the radius is already whole.
    whole.centreRow = NearestWhole(centreRow);
    whole.centreColumn = NearestWhole(centreColumn);
    return whole;
}

void WriteDisplayShutter(DcmItem &item, const DisplayShutter &shutter)
{
    if (shutter.shape == DisplayShutter::Shape::Rectangular) {
        put(item, DCM_ShutterShape, "RECTANGULAR");
        put(item, DCM_ShutterLeftVerticalEdge, number(shutter.left));
        put(item, DCM_ShutterRightVerticalEdge, number(shutter.right));
        put(item, DCM_ShutterUpperHorizontalEdge, number(shutter.top));
        put(item, DCM_ShutterLowerHorizontalEdge, number(shutter.bottom));
    } else {
        put(item, DCM_ShutterShape, "CIRCULAR");
        // Row first, then column, in whole numbers.
        const DisplayShutter whole = shutter.Whole();
        // The two values are joined by the DICOM multi-value separator, a backslash, with the row
        // first.
        put(item, DCM_CenterOfCircularShutter,
            number(int(whole.centreRow)) + '\\' + number(int(whole.centreColumn)));
        put(item, DCM_RadiusOfCircularShutter, number(shutter.radius));
    }
    // The grey is clamped to 0 to 65535 to fit the Uint16 attribute, and is written for either
    // shape.
    const OFCondition status =
        item.putAndInsertUint16(DCM_ShutterPresentationValue, Uint16(std::clamp(shutter.presentationValue, 0, 65535)));
    if (status.bad())
        throw AppError(ErrorNumber::Dicom,
                       QStringLiteral("Cannot write the shutter's grey: %1").arg(QString::fromLatin1(status.text())));
}

std::optional<DisplayShutter> ReadDisplayShutter(DcmItem &item, QString *problem)
{
    // Records the reason when the caller asked for one, then gives nullopt.
    const auto fail = [problem](const QString &why) -> std::optional<DisplayShutter> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    OFString shapes;
    // An absent or empty Shutter Shape means no shutter; problem is left untouched.
    if (item.findAndGetOFStringArray(DCM_ShutterShape, shapes).bad() || shapes.empty())
        return std::nullopt;
    // Several shapes may be combined; ours are the rectangle and the circle,
    // the rectangle taken when both are there.
    const QStringList words = QString::fromLatin1(shapes.c_str()).toUpper().split(QLatin1Char('\\'));
    DisplayShutter shutter;
    Uint16 grey = 0;
    // An absent presentation value leaves the grey at 0.
    if (item.findAndGetUint16(DCM_ShutterPresentationValue, grey).good())
        shutter.presentationValue = grey;
    bool known = false;
    // One recognised word is enough; other shapes listed beside it are ignored.
    for (const QString &word : words)
        known = known || word.trimmed() == QLatin1String("RECTANGULAR") || word.trimmed() == QLatin1String("CIRCULAR");
    if (!known)
        return fail(QStringLiteral("shutter shape \"%1\" is neither RECTANGULAR nor CIRCULAR")
                        .arg(QString::fromLatin1(shapes.c_str())));
    if (words.contains(QStringLiteral("RECTANGULAR"))) {
        const auto left = integerOf(item, DCM_ShutterLeftVerticalEdge);
        const auto right = integerOf(item, DCM_ShutterRightVerticalEdge);
        const auto top = integerOf(item, DCM_ShutterUpperHorizontalEdge);
        const auto bottom = integerOf(item, DCM_ShutterLowerHorizontalEdge);
        if (!left || !right || !top || !bottom)
            return fail(QStringLiteral("an edge of the rectangular shutter does not read"));
        // Equal edges are accepted, so a rectangle of zero width or height reads.
        if (*right < *left || *bottom < *top)
            return fail(QStringLiteral("the rectangular shutter's edges are crossed"));
        shutter.shape = DisplayShutter::Shape::Rectangular;
        shutter.left = *left;
        shutter.right = *right;
        shutter.top = *top;
        shutter.bottom = *bottom;
        return shutter;
    }
    // An image's own attributes may hold a centre on a half.
    const auto row = decimalOf(item, DCM_CenterOfCircularShutter, 0);
    const auto column = decimalOf(item, DCM_CenterOfCircularShutter, 1);
    const auto radius = integerOf(item, DCM_RadiusOfCircularShutter);
    if (!row || !column || !radius)
        return fail(QStringLiteral("the centre or radius of the circular shutter does not read"));
    // A radius of zero is accepted.
    if (*radius < 0)
        return fail(QStringLiteral("the circular shutter's radius is negative"));
    shutter.shape = DisplayShutter::Shape::Circular;
    shutter.centreRow = *row;
    shutter.centreColumn = *column;
    shutter.radius = *radius;
    return shutter;
}

} // namespace viewer
