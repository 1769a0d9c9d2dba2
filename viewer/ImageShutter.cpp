/*
 * Keeps an image's display shutter in its own DICOM attributes and draws it. WriteShutter and
 * RemoveShutter edit the attribute item, then call Refresh on the image so the new state is shown.
 * ShutterOf reads the shutter back. PaintShutter uses ShutterOf, maps the open shape from image
 * pixels into the cell and blackens the rest, so painting always follows whatever the attributes
 * hold at that moment.
 */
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

DcmItem &attributesOf(const ViewerImage &image)
{
    DcmItem *item = image.Data().item();
    // An image without an attribute item cannot hold a shutter, so writing or removing one fails
    // with AppError 91.
    if (!item)
        throw AppError(91, QStringLiteral("The image has no attributes"));
    return *item;
}

void put(DcmItem &item, const DcmTagKey &tag, const QString &value)
{
    // The last argument replaces any value already present; a bad DCMTK status becomes an AppError
    // carrying its code and text.
    const OFCondition status = item.putAndInsertString(tag, value.toLatin1().constData(), true);
    if (status.bad())
        throw AppError(int(status.code()), QString::fromLatin1(status.text()));
}

// Image pixels to cell pixels, as one affine map.
QTransform imageToCell(const DisplayGeometry &g)
{
    // The images of the origin and of the two unit steps give the map's columns. For example, zoom
    // 2 with no turn and the origin shown at (10,5) gives x=(2,0) and y=(0,2).
    const QPointF o = g.imageToCell(QPointF(0, 0));
    const QPointF x = g.imageToCell(QPointF(1, 0)) - o;
    const QPointF y = g.imageToCell(QPointF(0, 1)) - o;
    return QTransform(x.x(), x.y(), y.x(), y.y(), o.x(), o.y());
}

} // namespace

std::optional<DisplayShutter> ShutterFromLabel(const ViewerLabel &label)
{
    if (label.LabelType() == LabelKind::Rectangle)
        return DisplayShutter::FromRectangle(label.Left(), label.Top(), label.Width(), label.Height());
    if (label.LabelType() == LabelKind::Ellipse)
        return DisplayShutter::FromEllipse(label.Left(), label.Top(), label.Width(), label.Height());
    return std::nullopt;
}

void WriteShutter(ViewerImage &image, const DisplayShutter &shutter)
{
    DcmItem &item = attributesOf(image);
    if (shutter.shape == DisplayShutter::Shape::Rectangular) {
        put(item, DCM_ShutterShape, QStringLiteral("RECTANGULAR"));
        put(item, DCM_ShutterLeftVerticalEdge, QString::number(shutter.left));
        put(item, DCM_ShutterRightVerticalEdge, QString::number(shutter.right));
        put(item, DCM_ShutterUpperHorizontalEdge, QString::number(shutter.top));
        put(item, DCM_ShutterLowerHorizontalEdge, QString::number(shutter.bottom));
    } else {
        put(item, DCM_ShutterShape, QStringLiteral("CIRCULAR"));
        // Row comes first, then column, joined by the backslash that separates DICOM values.
        // QString::number keeps a half such as 10.5.
        put(item, DCM_CenterOfCircularShutter,
            QString::number(shutter.centreRow) + QLatin1Char('\\') + QString::number(shutter.centreColumn));
        put(item, DCM_RadiusOfCircularShutter, QString::number(shutter.radius));
    }
    // Deleted before anything is written, so a zero value leaves the attribute absent rather than
    // holding an old value.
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

std::optional<DisplayShutter> ShutterOf(const ViewerImage &image)
{
    DcmItem *item = image.Data().item();
    if (!item)
        return std::nullopt;
    return ReadDisplayShutter(*item);
}

void PaintShutter(QPainter &painter, const ViewerImage &image, const DisplayGeometry &geometry, const QRectF &cell)
{
    const auto shutter = ShutterOf(image);
    if (!shutter)
        return;
    QPainterPath open;
    if (shutter->shape == DisplayShutter::Shape::Rectangular)
        open.addRect(QRectF(QPointF(shutter->left, shutter->top), QPointF(shutter->right, shutter->bottom)).normalized());
    else
        open.addEllipse(QPointF(shutter->centreColumn, shutter->centreRow), shutter->radius, shutter->radius);
    // QTransform products apply left to right: image to cell first, then the cell's offset within
    // the painter.
    QTransform toViewer = imageToCell(geometry);
    toViewer *= QTransform::fromTranslate(cell.left(), cell.top());
    QPainterPath closed;
    closed.addRect(cell);
    // What is left is the part of the cell outside the shutter's open area.
    closed = closed.subtracted(toViewer.map(open));
    // Saving and restoring keeps the clip from leaking into later painting.
    painter.save();
    painter.setClipRect(cell);
    painter.fillPath(closed, Qt::black);
    painter.restore();
}

} // namespace viewer
