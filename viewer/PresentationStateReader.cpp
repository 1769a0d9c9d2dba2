/*
 * Turns a presentation state's data set into image-tied labels, plus the window, inversion, flip
 * and rotation, displayed area and shutter that apply to one image. ReadDataSet drives it. It
 * first maps graphic group IDs to tags and reads the displayed area that DISPLAY-unit coordinates
 * scale to. It then reads the window, transform and shutter, and walks each annotation item that
 * applies to the image, handing its graphic and text objects to readGraphic and readText. Those
 * append to m_labels or add a line to m_problems. A last pass gives measurements the tag of the
 * text label that follows them. A second read appends to the labels already held.
 */
#include "PresentationStateReader.h"

#include "AppError.h"
#include "DicomData.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QHash>
#include <QPointF>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// Yellow (red in the low byte), the colour of the reader's own labels.
constexpr quint32 kLabelColour = 0x00FFFF;

// The element's value as trimmed UTF-8 text; an empty string when the element is missing, so
// callers cannot tell absent from empty.
QString textOf(DcmItem &item, const DcmTagKey &key)
{
    OFString value;
    if (item.findAndGetOFStringArray(key, value).bad())
        return QString();
    return QString::fromUtf8(value.c_str(), qsizetype(value.length())).trimmed();
}

// The items of a sequence of `item`, in order (none when absent).
std::vector<DcmItem *> itemsOf(DcmItem &item, const DcmTagKey &key)
{
    std::vector<DcmItem *> items;
    DcmSequenceOfItems *sequence = nullptr;
    if (item.findAndGetSequence(key, sequence).bad() || !sequence)
        return items;
    // Items that come back null are left out.
    for (unsigned long i = 0; i < sequence->card(); ++i)
        if (DcmItem *entry = sequence->getItem(i))
            items.push_back(entry);
    return items;
}

// Every value of a floating-point element (FL, FD or DS); nullopt when absent.
std::optional<std::vector<double>> numbersOf(DcmItem &item, const DcmTagKey &key)
{
    DcmElement *element = nullptr;
    if (item.findAndGetElement(key, element).bad() || !element)
        return std::nullopt;
    std::vector<double> values;
    // Each value is read as 64-bit first, then as 32-bit. A value that reads as neither empties
    // the whole result, which readGraphic treats as no data and readText as a damaged point.
    const unsigned long count = element->getVM();
    values.reserve(count);
    for (unsigned long i = 0; i < count; ++i) {
        Float64 wide = 0.0;
        Float32 narrow = 0.0f;
        if (element->getFloat64(wide, i).good())
            values.push_back(wide);
        else if (element->getFloat32(narrow, i).good())
            values.push_back(narrow);
        else
            return std::vector<double>();
    }
    return values;
}

bool allFinite(const std::vector<double> &values)
{
    // True for an empty list.
    for (double v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Fewest points each graphic type needs.
int fewestPoints(const QString &type)
{
    // readGraphic skips any type for which this returns 0, and any object with fewer points than
    // the count returned.
    if (type == QLatin1String("POINT"))
        return 1;
    if (type == QLatin1String("POLYLINE") || type == QLatin1String("INTERPOLATED") || type == QLatin1String("CIRCLE"))
        return 2;
    if (type == QLatin1String("ELLIPSE"))
        return 4;
    return 0;   // not a type we know
}

std::shared_ptr<ViewerLabel> newLabel(int kind, const QString &tag)
{
    // Every label read gets the reader's yellow and is tied to the image; its kind and tag come
    // from the caller.
    auto label = std::make_shared<ViewerLabel>();
    label->SetLabelType(kind);
    label->SetTag(tag);
    label->SetForeColour(kLabelColour);
    label->SetImageTied(true);
    return label;
}

void setBox(ViewerLabel &label, const QList<QPointF> &points)
{
    // Needs at least one point; readGraphic only calls it with two or more. For example, points
    // (1, 5) and (4, 2) give left 1, top 2, width 3, height 3.
    double left = points.first().x(), right = left, top = points.first().y(), bottom = top;
    for (const QPointF &p : points) {
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    label.SetLeft(left);
    label.SetTop(top);
    label.SetWidth(right - left);
    label.SetHeight(bottom - top);
}

} // namespace

// columns and rows give the whole-image area when no displayed area applies, and rows also scale
// text sizes.
PresentationStateReader::PresentationStateReader(const QString &imageUid, int columns, int rows)
    : m_imageUid(imageUid), m_columns(columns), m_rows(rows)
{
}

void PresentationStateReader::ReadFile(const QString &path)
{
    // An item that is absent means no data set was obtained; the error names the path.
    const dicom::DicomImage file = dicom::ReadDicomImage(path);
    if (!file.item())
        throw AppError(ErrorNumber::Dicom, QStringLiteral("\"%1\" holds no data set").arg(path));
    ReadDataSet(*file.item());
}

bool PresentationStateReader::IsMeasurementTag(const QString &tag)
{
    bool number = false;
    // Only the text before the first ';' counts, and it must be a whole integer: "105; 12 mm" is a
    // measurement tag, while "105.0;" and "TEXT" are not.
    const int tool = tag.section(QLatin1Char(';'), 0, 0).trimmed().toInt(&number);
    return number && (tool == 101 || tool == 105 || tool == 109);
}

QString PresentationStateReader::RoleOfTag(const QString &tag)
{
    // TEXT and ARROW are their own roles; measurement tags give MEASUREMENT, and anything else,
    // the empty tag included, gives GRAPHIC.
    if (tag == QLatin1String("TEXT") || tag == QLatin1String("ARROW"))
        return tag;
    if (IsMeasurementTag(tag))
        return QStringLiteral("MEASUREMENT");
    return QStringLiteral("GRAPHIC");
}

bool PresentationStateReader::appliesToImage(DcmItem &item) const
{
    // No reference (or an empty one) means every image of the state.
    const std::vector<DcmItem *> references = itemsOf(item, DCM_ReferencedImageSequence);
    if (references.empty())
        return true;
    // One matching Referenced SOP Instance UID is enough; textOf trims it before the comparison.
    for (DcmItem *reference : references)
        if (textOf(*reference, DCM_ReferencedSOPInstanceUID) == m_imageUid)
            return true;
    return false;
}

PresentationStateReader::Area PresentationStateReader::displayedArea(DcmItem &dataset)
{
    const Area whole{0.0, 0.0, double(m_columns), double(m_rows)};
    // Only the first selection item that applies to the image counts; later ones are never looked
    // at.
    for (DcmItem *selection : itemsOf(dataset, DCM_DisplayedAreaSelectionSequence)) {
        if (!appliesToImage(*selection))
            continue;
        Sint32 left = 0, top = 0, right = 0, bottom = 0;
        // If any of the four corner values fails to read, the whole image is the area and no
        // displayed area is recorded.
        if (selection->findAndGetSint32(DCM_DisplayedAreaTopLeftHandCorner, left, 0).bad()
            || selection->findAndGetSint32(DCM_DisplayedAreaTopLeftHandCorner, top, 1).bad()
            || selection->findAndGetSint32(DCM_DisplayedAreaBottomRightHandCorner, right, 0).bad()
            || selection->findAndGetSint32(DCM_DisplayedAreaBottomRightHandCorner, bottom, 1).bad())
            return whole;
        PresentationArea shown;
        shown.tlhcColumn = left;
        shown.tlhcRow = top;
        shown.brhcColumn = right;
        shown.brhcRow = bottom;
        // An unknown mode, or MAGNIFY without a finite positive ratio, leaves ScaleToFit; the
        // corners are still recorded.
        const QString mode = textOf(*selection, DCM_PresentationSizeMode).toUpper();
        Float32 ratio = 0.0f;
        if (mode == QLatin1String("TRUE SIZE")) {
            shown.mode = PresentationArea::SizeMode::TrueSize;
        } else if (mode == QLatin1String("MAGNIFY")
                   && selection->findAndGetFloat32(DCM_PresentationPixelMagnificationRatio, ratio).good()
                   && std::isfinite(ratio) && ratio > 0.0f) {
            shown.mode = PresentationArea::SizeMode::Magnify;
            shown.magnification = ratio;
        }
        m_shownArea = shown;
        // Corners name the first and last pixel shown, counted from 1; after a
        // mirror or a turn either may be the larger.
        const int x1 = std::min(left, right), x2 = std::max(left, right);
        const int y1 = std::min(top, bottom), y2 = std::max(top, bottom);
        // Gives a 0-based left and top and an inclusive size: corners (1, 1) and (512, 256) give
        // left 0, top 0, width 512, height 256.
        return Area{double(x1) - 1.0, double(y1) - 1.0, double(x2) - x1 + 1.0, double(y2) - y1 + 1.0};
    }
    // With no selection for the image, DISPLAY units span the whole image.
    return whole;
}

void PresentationStateReader::readTransform(DcmItem &dataset)
{
    const QString flip = textOf(dataset, DCM_ImageHorizontalFlip).toUpper();
    Uint16 rotation = 0;
    const bool hasRotation = dataset.findAndGetUint16(DCM_ImageRotation, rotation).good();
    // With neither attribute present, the transform stays unset rather than becoming an identity.
    if (flip.isEmpty() && !hasRotation)
        return;
    // Only 0, 90, 180 and 270 are kept; any other value is reported and replaced by 0, while a
    // flip still applies.
    if (hasRotation && (rotation > 270 || rotation % 90 != 0)) {
        m_problems << QStringLiteral("Image rotation %1 is not a multiple of 90 degrees: no rotation").arg(rotation);
        rotation = 0;
    }
    // Only the text Y, in any case, flips; any other flip value reads as no flip.
    m_transform = SpatialTransform{flip == QLatin1String("Y"), int(rotation)};
}

void PresentationStateReader::readWindow(DcmItem &dataset)
{
    // The first VOI item that applies ends the search even when its window is unusable, so later
    // items are never tried.
    for (DcmItem *voi : itemsOf(dataset, DCM_SoftcopyVOILUTSequence)) {
        if (!appliesToImage(*voi))
            continue;
        Float64 width = 0.0, centre = 0.0;
        if (voi->findAndGetFloat64(DCM_WindowWidth, width).good()
            && voi->findAndGetFloat64(DCM_WindowCenter, centre).good() && std::isfinite(width)
            && std::isfinite(centre) && width > 0.0)
            m_window = PresentationWindow{width, centre};
        break;
    }
    // Read regardless of the VOI items; a missing shape reads as not inverse.
    m_inverse = textOf(dataset, DCM_PresentationLUTShape).toUpper() == QLatin1String("INVERSE");
}

void PresentationStateReader::skip(const QString &what, int itemNumber, int objectNumber, const QString &why)
{
    // Reads like "Graphic object 2 of graphic annotation 1 skipped: ...", with both numbers
    // counted from 1.
    m_problems << QStringLiteral("%1 %2 of graphic annotation %3 skipped: %4")
                      .arg(what)
                      .arg(objectNumber)
                      .arg(itemNumber)
                      .arg(why);
}

void PresentationStateReader::ReadDataSet(DcmItem &dataset)
{
    // Tags of the labels, by graphic group.
    QHash<quint32, QString> groupTags;
    // Groups without a readable ID are dropped; a later group with the same ID replaces an earlier
    // one's tag.
    for (DcmItem *group : itemsOf(dataset, DCM_GraphicGroupSequence)) {
        Uint32 id = 0;
        if (group->findAndGetUint32(DCM_GraphicGroupID, id).bad())
            continue;
        // The description carries the tag whenever it is present, even when empty; the label is
        // only the fallback.
        groupTags.insert(id, group->tagExists(DCM_GraphicGroupDescription)
                                      ? textOf(*group, DCM_GraphicGroupDescription)
                                      : textOf(*group, DCM_GraphicGroupLabel));
    }

    // The area is read before any object because readGraphic and readText scale DISPLAY units by
    // it.
    const Area area = displayedArea(dataset);
    readWindow(dataset);
    readTransform(dataset);
    QString shutterProblem;
    // Any reason ReadDisplayShutter gives becomes one problem line.
    m_shutter = ReadDisplayShutter(dataset, &shutterProblem);
    if (!shutterProblem.isEmpty())
        m_problems << QStringLiteral("Display shutter skipped: %1").arg(shutterProblem);

    const std::vector<DcmItem *> annotations = itemsOf(dataset, DCM_GraphicAnnotationSequence);
    for (size_t a = 0; a < annotations.size(); ++a) {
        DcmItem &annotation = *annotations[a];
        if (!appliesToImage(annotation))
            continue;
        // A layer name stands in for the tag of objects without a group, as
        // long as it cannot be taken for a measurement or a built label.
        QString layerTag = textOf(annotation, DCM_GraphicLayer);
        bool numeric = false;
        // A layer such as "101;5" or "3.5" reads as a number and gives no tag, so it cannot pass
        // for a measurement tag.
        layerTag.section(QLatin1Char(';'), 0, 0).trimmed().toDouble(&numeric);
        if (numeric || layerTag == QLatin1String("ANNOTATION"))
            layerTag.clear();
        // An object's group tag wins when its ID is among the groups read; otherwise the layer
        // name is used.
        const auto tagOf = [&](DcmItem &object) {
            Uint32 id = 0;
            if (object.findAndGetUint32(DCM_GraphicGroupID, id).good() && groupTags.contains(id))
                return groupTags.value(id);
            return layerTag;
        };

        const std::vector<DcmItem *> graphics = itemsOf(annotation, DCM_GraphicObjectSequence);
        // Graphics come before texts within each item, and item and object numbers are 1-based for
        // the problem lines.
        for (size_t g = 0; g < graphics.size(); ++g)
            readGraphic(*graphics[g], tagOf(*graphics[g]), area, int(a + 1), int(g + 1));
        const std::vector<DcmItem *> texts = itemsOf(annotation, DCM_TextObjectSequence);
        for (size_t t = 0; t < texts.size(); ++t)
            readText(*texts[t], tagOf(*texts[t]), area, int(a + 1), int(t + 1));
    }

    // A measurement's text is the tag of its number label, which follows it.
    for (size_t i = 0; i + 1 < m_labels.size(); ++i) {
        // Because of i + 1 < size, next always exists, and the loop does nothing for fewer than
        // two labels.
        ViewerLabel &label = *m_labels[i];
        const ViewerLabel &next = *m_labels[i + 1];
        // Only a non-text label with a measurement tag and no text yet takes the tag of the text
        // label right after it; a measurement followed by anything else keeps empty text.
        if (label.LabelType() != LabelKind::Text && label.Text().isEmpty() && IsMeasurementTag(label.Tag())
            && next.LabelType() == LabelKind::Text)
            label.SetText(next.Tag());
    }
}

void PresentationStateReader::readGraphic(DcmItem &object, const QString &tag, const Area &area, int itemNumber,
                                          int objectNumber)
{
    const QString what = QStringLiteral("Graphic object");
    // The checks run in a fixed order and the first failure gives the skip reason: type, units,
    // dimensions, data, parity, finiteness, stated count, then fewest points.
    const QString type = textOf(object, DCM_GraphicType).toUpper();
    if (type.isEmpty())
        return skip(what, itemNumber, objectNumber, QStringLiteral("it has no graphic type"));
    const int fewest = fewestPoints(type);
    if (fewest == 0)
        return skip(what, itemNumber, objectNumber, QStringLiteral("unknown graphic type %1").arg(type));

    const QString units = textOf(object, DCM_GraphicAnnotationUnits).toUpper();
    if (units != QLatin1String("PIXEL") && units != QLatin1String("DISPLAY"))
        return skip(what, itemNumber, objectNumber,
                    QStringLiteral("its units \"%1\" are neither PIXEL nor DISPLAY").arg(units));
    // Absent dimensions count as two; when present, they must read as exactly 2.
    Uint16 dimensions = 2;
    if (object.tagExists(DCM_GraphicDimensions)
        && (object.findAndGetUint16(DCM_GraphicDimensions, dimensions).bad() || dimensions != 2))
        return skip(what, itemNumber, objectNumber, QStringLiteral("its points are not two-dimensional"));

    const std::optional<std::vector<double>> data = numbersOf(object, DCM_GraphicData);
    if (!data || data->empty())
        return skip(what, itemNumber, objectNumber, QStringLiteral("it has no graphic data"));
    if (data->size() % 2 != 0)
        return skip(what, itemNumber, objectNumber,
                    QStringLiteral("an odd number of coordinates (%1)").arg(data->size()));
    if (!allFinite(*data))
        return skip(what, itemNumber, objectNumber, QStringLiteral("a coordinate is not a number"));
    const int count = int(data->size() / 2);
    Uint16 stated = 0;
    // A stated count that does not read goes unchecked; one that reads must equal the number of
    // pairs given.
    if (object.findAndGetUint16(DCM_NumberOfGraphicPoints, stated).good() && int(stated) != count)
        return skip(what, itemNumber, objectNumber,
                    QStringLiteral("%1 points stated, %2 given").arg(stated).arg(count));
    if (count < fewest)
        return skip(what, itemNumber, objectNumber,
                    QStringLiteral("%1 needs %2 points, it has %3").arg(type).arg(fewest).arg(count));

    // DISPLAY runs 0 to 1 across the area: with area left 0 and width 512, x 0.25 becomes column
    // 128.
    const bool display = units == QLatin1String("DISPLAY");
    QList<QPointF> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        const double x = (*data)[size_t(2 * i)];
        const double y = (*data)[size_t(2 * i + 1)];
        points << (display ? QPointF(area.left + x * area.width, area.top + y * area.height) : QPointF(x, y));
    }

    std::shared_ptr<ViewerLabel> label;
    if (type == QLatin1String("POINT")) {
        // A point becomes a line of no length: only its left and top are set.
        label = newLabel(LabelKind::Line, tag);
        label->SetLeft(points.first().x());
        label->SetTop(points.first().y());
    } else if (type == QLatin1String("CIRCLE")) {
        const QPointF centre = points[0];
        // The second point lies on the circle: centre (10, 10) and point (13, 14) give radius 5, a
        // 10 x 10 box at (5, 5).
        const double radius = std::hypot(points[1].x() - centre.x(), points[1].y() - centre.y());
        label = newLabel(LabelKind::Ellipse, tag);
        label->SetLeft(centre.x() - radius);
        label->SetTop(centre.y() - radius);
        label->SetWidth(2.0 * radius);
        label->SetHeight(2.0 * radius);
    } else if (type == QLatin1String("ELLIPSE")) {
        // The box around an ellipse of any turn, from its two axes.
        const QPointF centre = (points[0] + points[1]) / 2.0;
        // a and b are half the lengths of the first and second axes. Only the first axis gives the
        // angle, so the formula treats the second as square to it. At angle 0 the box is 2a by 2b;
        // at 90 degrees it is 2b by 2a.
        const double a = std::hypot(points[1].x() - points[0].x(), points[1].y() - points[0].y()) / 2.0;
        const double b = std::hypot(points[3].x() - points[2].x(), points[3].y() - points[2].y()) / 2.0;
        const double angle = std::atan2(points[1].y() - points[0].y(), points[1].x() - points[0].x());
        const double c = std::cos(angle), s = std::sin(angle);
        const double halfWidth = std::sqrt(a * a * c * c + b * b * s * s);
        const double halfHeight = std::sqrt(a * a * s * s + b * b * c * c);
        label = newLabel(LabelKind::Ellipse, tag);
        label->SetLeft(centre.x() - halfWidth);
        label->SetTop(centre.y() - halfHeight);
        label->SetWidth(2.0 * halfWidth);
        label->SetHeight(2.0 * halfHeight);
    } else {
        // POLYLINE or INTERPOLATED: a closed outline of three or four corners
        // is a polygon of its corners.
        const bool closed = count >= 4 && points.first() == points.last();
        if (closed && (count == 4 || count == 5)) {
            points.removeLast();
            label = newLabel(LabelKind::Polygon, tag);
        } else {
            label = newLabel(LabelKind::Polyline, tag);
        }
        label->SetPoints(points);
        // The label holds both its points and the box spanning them.
        setBox(*label, points);
    }
    m_labels.push_back(std::move(label));
}

void PresentationStateReader::readText(DcmItem &object, const QString &tag, const Area &area, int itemNumber,
                                       int objectNumber)
{
    const QString what = QStringLiteral("Text object");
    // A point that is there but does not read spoils the object.
    bool damaged = false;
    const auto point = [&](const DcmTagKey &key, const DcmTagKey &unitsKey) -> std::optional<QPointF> {
        const std::optional<std::vector<double>> values = numbersOf(object, key);
        // An absent point is not damage; only a point that is present but lacks two finite values,
        // or whose units are neither PIXEL nor DISPLAY, is damage.
        if (!values)
            return std::nullopt;
        const QString units = textOf(object, unitsKey).toUpper();
        if (values->size() != 2 || !allFinite(*values)
            || (units != QLatin1String("PIXEL") && units != QLatin1String("DISPLAY"))) {
            damaged = true;
            return std::nullopt;
        }
        const double x = (*values)[0], y = (*values)[1];
        return units == QLatin1String("DISPLAY") ? QPointF(area.left + x * area.width, area.top + y * area.height)
                                                 : QPointF(x, y);
    };
    const std::optional<QPointF> topLeft = point(DCM_BoundingBoxTopLeftHandCorner, DCM_BoundingBoxAnnotationUnits);
    const std::optional<QPointF> bottomRight =
        point(DCM_BoundingBoxBottomRightHandCorner, DCM_BoundingBoxAnnotationUnits);
    const std::optional<QPointF> anchor = point(DCM_AnchorPoint, DCM_AnchorPointAnnotationUnits);
    // Any damaged point skips the object, even when the other point would have placed it.
    if (damaged)
        return skip(what, itemNumber, objectNumber, QStringLiteral("its box or anchor point does not read"));

    auto label = newLabel(LabelKind::Text, tag);
    label->SetText(textOf(object, DCM_UnformattedTextValue));
    // A note's text is larger than a measurement's number.
    label->SetFontSize(m_rows / 100.0 * (tag == QLatin1String("TEXT") ? 1.5 : 1.25));
    // A box needs both corners; with only one present, the anchor is used instead.
    if (topLeft && bottomRight) {
        label->SetLeft(topLeft->x());
        label->SetTop(topLeft->y());
        label->SetWidth(bottomRight->x() - topLeft->x());
        label->SetHeight(bottomRight->y() - topLeft->y());
    } else if (anchor) {
        // At the anchor only the top-left is set; width and height stay as the label holds them.
        label->SetLeft(anchor->x());
        label->SetTop(anchor->y());
    } else {
        // The label already built is dropped, so nothing is appended for this object.
        return skip(what, itemNumber, objectNumber, QStringLiteral("it has neither a box nor an anchor point"));
    }
    m_labels.push_back(std::move(label));
}

} // namespace viewer
