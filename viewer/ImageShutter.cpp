#include "ImageShutter.h"

#include "DisplayGeometry.h"
#include "ViewerImage.h"

#include <AppError.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

int halfEven(double value)
{
    return int(std::nearbyint(value));   // halves go to the even neighbour
}

DcmItem &attributesOf(const ViewerImage &image)
{
    DcmItem *item = image.Data().item();
    if (!item)
        throw AppError(91, QStringLiteral("The image has no attributes"));
    return *item;
}

void put(DcmItem &item, const DcmTagKey &tag, const QString &value)
{
    const OFCondition status = item.putAndInsertString(tag, value.toLatin1().constData(), true);
    if (status.bad())
        throw AppError(int(status.code()), QString::fromLatin1(status.text()));
}

std::optional<double> number(const DcmItem &item, const DcmTagKey &tag, unsigned long index = 0)
{
    OFString text;
    if (const_cast<DcmItem &>(item).findAndGetOFString(tag, text, index).bad())
        return std::nullopt;
    bool ok = false;
    const double value = QString::fromLatin1(text.c_str()).trimmed().toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Image pixels to cell pixels, as one affine map.
QTransform imageToCell(const DisplayGeometry &g)
{
    const QPointF o = g.imageToCell(QPointF(0, 0));
    const QPointF x = g.imageToCell(QPointF(1, 0)) - o;
    const QPointF y = g.imageToCell(QPointF(0, 1)) - o;
    return QTransform(x.x(), x.y(), y.x(), y.y(), o.x(), o.y());
}

} // namespace

ShutterBox NormalisedBox(double left, double top, double width, double height)
{
    if (width < 0) {
        left += width;
        width = -width;
    }
    if (height < 0) {
        top += height;
        height = -height;
    }
    return ShutterBox{halfEven(left), halfEven(top), halfEven(width), halfEven(height)};
}

std::optional<ImageShutter> ShutterFromLabel(const ViewerLabel &label)
{
    const ShutterBox box = NormalisedBox(label.Left(), label.Top(), label.Width(), label.Height());
    ImageShutter shutter;
    if (label.LabelType() == LabelKind::Rectangle) {
        shutter.shape = ImageShutter::Shape::Rectangular;
        shutter.left = box.left;
        shutter.right = box.left + box.width;
        shutter.upper = box.top;
        shutter.lower = box.top + box.height;
        return shutter;
    }
    if (label.LabelType() == LabelKind::Ellipse) {
        shutter.shape = ImageShutter::Shape::Circular;
        shutter.centreRow = box.top + box.height / 2.0;
        shutter.centreColumn = box.left + box.width / 2.0;
        shutter.radius = halfEven(std::max(box.width, box.height) / 2.0 + 0.5);
        return shutter;
    }
    return std::nullopt;
}

void WriteShutter(ViewerImage &image, const ImageShutter &shutter)
{
    DcmItem &item = attributesOf(image);
    if (shutter.shape == ImageShutter::Shape::Rectangular) {
        put(item, DCM_ShutterShape, QStringLiteral("RECTANGULAR"));
        put(item, DCM_ShutterLeftVerticalEdge, QString::number(shutter.left));
        put(item, DCM_ShutterRightVerticalEdge, QString::number(shutter.right));
        put(item, DCM_ShutterUpperHorizontalEdge, QString::number(shutter.upper));
        put(item, DCM_ShutterLowerHorizontalEdge, QString::number(shutter.lower));
    } else {
        put(item, DCM_ShutterShape, QStringLiteral("CIRCULAR"));
        put(item, DCM_CenterOfCircularShutter,
            QString::number(shutter.centreRow) + QLatin1Char('\\') + QString::number(shutter.centreColumn));
        put(item, DCM_RadiusOfCircularShutter, QString::number(shutter.radius));
    }
    item.findAndDeleteElement(DCM_ShutterPresentationValue);   // absent means 0
    if (shutter.presentationValue != 0) {
        const OFCondition status = item.putAndInsertUint16(
            DCM_ShutterPresentationValue, Uint16(std::clamp(shutter.presentationValue, 0, 65535)));
        if (status.bad())
            throw AppError(int(status.code()), QString::fromLatin1(status.text()));
    }
    image.Refresh();
}

void RemoveShutter(ViewerImage &image)
{
    DcmItem &item = attributesOf(image);
    for (const DcmTagKey &tag : {DCM_ShutterShape, DCM_ShutterLeftVerticalEdge, DCM_ShutterRightVerticalEdge,
                                 DCM_ShutterUpperHorizontalEdge, DCM_ShutterLowerHorizontalEdge,
                                 DCM_CenterOfCircularShutter, DCM_RadiusOfCircularShutter,
                                 DCM_ShutterPresentationValue})
        item.findAndDeleteElement(tag);   // an absent attribute is no error here
    image.Refresh();
}

std::optional<ImageShutter> ShutterOf(const ViewerImage &image)
{
    const DcmItem *item = image.Data().item();
    if (!item)
        return std::nullopt;
    OFString shape;
    if (const_cast<DcmItem *>(item)->findAndGetOFString(DCM_ShutterShape, shape).bad())
        return std::nullopt;
    const QString kind = QString::fromLatin1(shape.c_str()).trimmed().toUpper();
    ImageShutter shutter;
    Uint16 grey = 0;
    if (const_cast<DcmItem *>(item)->findAndGetUint16(DCM_ShutterPresentationValue, grey).good())
        shutter.presentationValue = grey;
    if (kind == QLatin1String("RECTANGULAR")) {
        const auto l = number(*item, DCM_ShutterLeftVerticalEdge), r = number(*item, DCM_ShutterRightVerticalEdge),
                   u = number(*item, DCM_ShutterUpperHorizontalEdge), d = number(*item, DCM_ShutterLowerHorizontalEdge);
        if (!l || !r || !u || !d)
            return std::nullopt;
        shutter.shape = ImageShutter::Shape::Rectangular;
        shutter.left = int(*l);
        shutter.right = int(*r);
        shutter.upper = int(*u);
        shutter.lower = int(*d);
        return shutter;
    }
    if (kind == QLatin1String("CIRCULAR")) {
        const auto row = number(*item, DCM_CenterOfCircularShutter, 0);
        const auto column = number(*item, DCM_CenterOfCircularShutter, 1);
        const auto radius = number(*item, DCM_RadiusOfCircularShutter);
        if (!row || !column || !radius)
            return std::nullopt;
        shutter.shape = ImageShutter::Shape::Circular;
        shutter.centreRow = *row;
        shutter.centreColumn = *column;
        shutter.radius = int(*radius);
        return shutter;
    }
    return std::nullopt;
}

void PaintShutter(QPainter &painter, const ViewerImage &image, const DisplayGeometry &geometry, const QRectF &cell)
{
    const auto shutter = ShutterOf(image);
    if (!shutter)
        return;
    QPainterPath open;
    if (shutter->shape == ImageShutter::Shape::Rectangular)
        open.addRect(QRectF(QPointF(shutter->left, shutter->upper), QPointF(shutter->right, shutter->lower)).normalized());
    else
        open.addEllipse(QPointF(shutter->centreColumn, shutter->centreRow), shutter->radius, shutter->radius);
    QTransform toViewer = imageToCell(geometry);
    toViewer *= QTransform::fromTranslate(cell.left(), cell.top());
    QPainterPath closed;
    closed.addRect(cell);
    closed = closed.subtracted(toViewer.map(open));
    painter.save();
    painter.setClipRect(cell);
    painter.fillPath(closed, Qt::black);
    painter.restore();
}

} // namespace viewer
