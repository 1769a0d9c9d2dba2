/*
 * Paints each toolbar icon onto a transparent 48 x 48 image with antialiasing.
 * ToolbarIconFileNames builds the "<id>.png" names from ToolbarIconIds. PaintToolbarIcon parses a
 * name back into its id, refuses any id not in that list, and passes a painter to draw. draw's
 * switch has a case for every listed id and uses arrowHead to put filled triangles on the ends of
 * lines and arcs. A new icon needs both an entry in ToolbarIconIds and a case in draw: without the
 * case, draw leaves the image blank.
 */
#include "ToolbarIconPainter.h"

#include <QPainter>
#include <QPainterPath>
#include <QFileInfo>

#include <cmath>

namespace {

// Fills a triangle whose point is at `tip` and which faces away from `from`. u is the unit
// direction and n is its normal. The base lies 9 px behind the tip and is 12 px wide. It is filled
// in the current pen colour, so it matches the line it ends.
void arrowHead(QPainter &p, QPointF tip, QPointF from)
{
    const QPointF d = tip - from;
    const double length = std::hypot(d.x(), d.y());
    // Coincident points have no direction, so nothing is drawn; this also avoids dividing by zero.
    if (length <= 0.0)
        return;
    const QPointF u = d / length;
    const QPointF n(-u.y(), u.x());
    QPainterPath head;
    head.moveTo(tip);
    head.lineTo(tip - u * 9 + n * 6);
    head.lineTo(tip - u * 9 - n * 6);
    head.closeSubpath();
    p.fillPath(head, p.pen().color());
}

// All coordinates are on the 48 x 48 icon. The yellow round-capped 3 px pen and the bold font are
// the defaults; a case that changes the pen sets it back before it draws yellow again.
void draw(QPainter &p, int id)
{
    const QColor yellow(255, 220, 0);
    const QColor grey(210, 210, 210);
    QPen pen(yellow, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QFont font = p.font();
    font.setBold(true);
    switch (id) {
    case 100:   // text note with arrow
        font.setPixelSize(26);
        p.setFont(font);
        p.drawText(QRectF(18, 2, 30, 30), Qt::AlignCenter, QStringLiteral("T"));
        p.drawLine(QPointF(20, 26), QPointF(8, 40));
        // The head points along the line from (20, 26) past its end at (8, 40), so it lies
        // slightly beyond the stroke.
        arrowHead(p, QPointF(6, 42), QPointF(20, 26));
        break;
    case 101:
        p.drawEllipse(QRectF(6, 12, 36, 24));
        break;
    case 105:
        p.drawRect(QRectF(7, 11, 34, 26));
        break;
    case 109:
        p.drawLine(QPointF(8, 38), QPointF(40, 10));
        p.drawLine(QPointF(4, 33), QPointF(12, 43));
        p.drawLine(QPointF(36, 5), QPointF(44, 15));
        break;
    case 103:
    // A grey frame surrounds a dark fill with an opening cut out of it, a circle for 103 and a
    // square for 106. Only the opening's edge is drawn in yellow.
    case 106: {
        QPainterPath outside;
        outside.addRect(QRectF(4, 4, 40, 40));
        QPainterPath open;
        if (id == 103)
            open.addEllipse(QRectF(11, 11, 26, 26));
        else
            open.addRect(QRectF(12, 12, 24, 24));
        p.setPen(QPen(grey, 2));
        p.drawRect(QRectF(4, 4, 40, 40));
        // subtracted removes the opening from the square, so the fill leaves the centre
        // transparent.
        p.fillPath(outside.subtracted(open), QColor(110, 110, 110));
        p.setPen(pen);
        p.drawPath(open);
        break;
    }
    case 104:   // pan: four arrows
        for (const QPointF &tip : {QPointF(24, 4), QPointF(44, 24), QPointF(24, 44), QPointF(4, 24)}) {
            // Each shaft starts 30 % of the way from the centre towards its tip. For the tip (24,
            // 4) that is (24, 24) + (0, -20) * 0.3 = (24, 18).
            const QPointF from = QPointF(24, 24) + (tip - QPointF(24, 24)) * 0.3;
            p.drawLine(from, tip);
            arrowHead(p, tip, from);
        }
        break;
    case 107:   // magnifier
        p.drawEllipse(QRectF(6, 6, 24, 24));
        p.setPen(QPen(yellow, 6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(28, 28), QPointF(42, 42));
        break;
    case 200:     // mirror left to right (flip bit 1)
    case 201: {   // mirror top to bottom (flip bit 2)
        // Drawn for 200 and turned a quarter for 201.
        p.save();
        if (id == 201) {
            // Rotating about the centre (24, 24) turns the horizontal arrows and the vertical
            // dashed axis a quarter turn.
            p.translate(24, 24);
            p.rotate(90);
            p.translate(-24, -24);
        }
        p.setPen(QPen(grey, 2, Qt::DashLine));
        p.drawLine(QPointF(24, 4), QPointF(24, 44));
        p.setPen(pen);
        p.drawLine(QPointF(8, 24), QPointF(40, 24));
        arrowHead(p, QPointF(6, 24), QPointF(24, 24));
        arrowHead(p, QPointF(42, 24), QPointF(24, 24));
        p.restore();
        break;
    }
    case 202:   // a quarter turn forward
    case 203: { // and back
        // Qt angles are in sixteenths of a degree and positive spans run counter-clockwise. Both
        // arcs start at the top. 202 runs 270° clockwise and ends at the left point (8, 24); 203
        // runs 270° counter-clockwise and ends at the right point (40, 24).
        p.drawArc(QRectF(8, 8, 32, 32), 90 * 16, id == 202 ? -270 * 16 : 270 * 16);
        const QPointF tip = id == 202 ? QPointF(9, 24) : QPointF(39, 24);
        // The head sits 6 px below the arc's end and points downwards, continuing the arc's motion
        // at that point.
        arrowHead(p, tip + QPointF(0, 6), tip);
        break;
    }
    case 205:   // panes
        p.setPen(QPen(grey, 3));
        p.drawRect(QRectF(5, 7, 38, 34));
        p.fillRect(QRectF(5, 31, 38, 10), yellow);
        break;
    case 206:   // layout
        p.setPen(QPen(grey, 3));
        p.drawRect(QRectF(6, 6, 36, 36));
        p.drawLine(QPointF(24, 6), QPointF(24, 42));
        p.drawLine(QPointF(6, 24), QPointF(42, 24));
        break;
    case 207:   // invert
        p.fillRect(QRectF(6, 6, 18, 36), Qt::white);
        p.fillRect(QRectF(24, 6, 18, 36), Qt::black);
        p.setPen(QPen(grey, 2));
        p.drawRect(QRectF(6, 6, 36, 36));
        break;
    case 208:   // clear labels
        p.drawEllipse(QRectF(6, 12, 26, 18));
        p.setPen(QPen(QColor(230, 60, 60), 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(26, 26), QPointF(42, 42));
        p.drawLine(QPointF(42, 26), QPointF(26, 42));
        break;
    case 210: { // save
        p.setPen(QPen(grey, 3));
        p.drawRect(QRectF(7, 7, 34, 34));
        p.fillRect(QRectF(14, 7, 20, 12), grey);
        p.fillRect(QRectF(13, 27, 22, 14), yellow);
        break;
    }
    case 204:   // annotations
        font.setPixelSize(30);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, QStringLiteral("A"));
        break;
    case 209: { // reset
        // The arc starts at 60° and spans 300° counter-clockwise, which leaves a gap between 0°
        // and 60°. The head near (34, 8) points right, across that gap.
        p.drawArc(QRectF(8, 8, 32, 32), 60 * 16, 300 * 16);
        arrowHead(p, QPointF(34, 8), QPointF(26, 6));
        font.setPixelSize(14);
        p.setFont(font);
        p.drawText(QRectF(0, 0, 48, 48), Qt::AlignCenter, QStringLiteral("1:1"));
        break;
    }
    // No listed id reaches this case, because PaintToolbarIcon refuses any other id first.
    default:
        break;
    }
}

} // namespace

QList<int> ToolbarIconIds()
{
    return {100, 101, 103, 104, 105, 106, 107, 109, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209, 210};
}

QString ToolbarIconFileName(int id)
{
    return QStringLiteral("%1.png").arg(id);
}

QStringList ToolbarIconFileNames()
{
    QStringList names;
    for (const int id : ToolbarIconIds())
        names << ToolbarIconFileName(id);
    return names;
}

QImage PaintToolbarIcon(const QString &fileName)
{
    // The transparent fill means everything draw leaves untouched stays see-through.
    QImage picture(kToolbarIconSize, kToolbarIconSize, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    bool known = false;
    // completeBaseName drops the folder and the ".png", so "icons/104.png" gives 104. A name whose
    // base is not a number, or an id outside the list, gives a null image.
    const int id = QFileInfo(fileName).completeBaseName().toInt(&known);
    if (!known || !ToolbarIconIds().contains(id))
        return {};
    // The painter is ended before the image is returned, so every stroke is finished in it.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    draw(painter, id);
    painter.end();
    return picture;
}
