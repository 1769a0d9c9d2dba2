/*
 * Paints one view-library icon on an opaque black 152 x 188 image: a 148 px picture above a strip
 * holding the view's name. PaintViewIcon takes the name from GetViewCode. A name that starts with
 * R or L is drawn through DrawView, mirrored for L. The two special codes get their own drawings,
 * and any other name gets the cleavage drawing. The shape helpers draw a right breast with its
 * chest wall at x = 140 and the nipple to the left. Each helper wraps any rotation or mirroring in
 * save/restore, so DrawName always writes in the unmirrored frame.
 */
#include "ViewIconPainter.h"

#include <DicomUtils.h>

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

namespace {

// Black ground, grey tissue and lighter grey muscle, near-white outlines, white text and a yellow
// beam arrow.
const QColor kBackground(0, 0, 0);
const QColor kTissue(78, 78, 78);
const QColor kOutline(235, 235, 235);
const QColor kMuscle(140, 140, 140);
const QColor kText(255, 255, 255);
const QColor kBeam(230, 190, 60);

// The name strip below this is 188 - 148 = 40 px tall.
constexpr int kPictureHeight = 148;    // above the name strip
// The wall is 12 px from the 152 px right edge, which leaves room for the dashed detector edge at
// x = 144.
constexpr qreal kChestWall = 140.0;   // x of the chest wall for a right breast

// The outline of a compressed breast with the chest wall on the right: from the
// wall at `top` out to the nipple at (nippleX, nippleY) and back to the wall at
// `bottom`.
QPainterPath BreastOutline(qreal top, qreal bottom, qreal nippleX, qreal nippleY)
{
    // Each half is a cubic whose controls sit 55 px left of the wall and 45 px above or below the
    // nipple. This makes the rounded front symmetric about nippleY when it is midway between top
    // and bottom.
    QPainterPath path(QPointF(kChestWall, top));
    path.cubicTo(QPointF(kChestWall - 55, top), QPointF(nippleX, nippleY - 45),
                 QPointF(nippleX, nippleY));
    path.cubicTo(QPointF(nippleX, nippleY + 45), QPointF(kChestWall - 55, bottom),
                 QPointF(kChestWall, bottom));
    path.closeSubpath();
    return path;
}

void DrawTissue(QPainter &p, const QPainterPath &outline, qreal nippleX, qreal nippleY)
{
    p.setPen(QPen(kOutline, 3.0));
    p.setBrush(kTissue);
    p.drawPath(outline);
    p.setPen(Qt::NoPen);
    p.setBrush(kOutline);
    // The nipple dot has a radius of 4 and its centre sits 2 px inside the tip, so it overlaps the
    // outline.
    p.drawEllipse(QPointF(nippleX - 2, nippleY), 4.0, 4.0);
    // The chest wall edge of the detector.
    p.setPen(QPen(kOutline, 2.0, Qt::DashLine));
    p.drawLine(QPointF(kChestWall + 4, 4), QPointF(kChestWall + 4, kPictureHeight - 4));
}

// The pectoral muscle along the chest wall, a triangle from the top (or the
// bottom when `fromBottom`) reaching `depth` into the picture.
void DrawMuscle(QPainter &p, qreal length, qreal depth, bool fromBottom)
{
    // The muscle's straight edge lies 6 px inside the picture, at y = 6 or y = 142.
    const qreal edge = fromBottom ? kPictureHeight - 6 : 6;
    const qreal end = fromBottom ? edge - length : edge + length;
    QPainterPath muscle(QPointF(kChestWall, edge));
    muscle.lineTo(QPointF(kChestWall - depth, edge));
    // For MLO (length 70, depth 48) the triangle runs from (140, 6) along to (92, 6), then curves
    // back to the wall at (140, 76), bowing towards the wall.
    muscle.quadTo(QPointF(kChestWall - depth * 0.3, (edge + end) / 2), QPointF(kChestWall, end));
    muscle.closeSubpath();
    p.setPen(QPen(kOutline, 2.0));
    p.setBrush(kMuscle);
    p.drawPath(muscle);
}

// An arrow for the direction of the beam, from above (down) or from below (up).
void DrawBeam(QPainter &p, bool fromBelow)
{
    const qreal x = 84;
    // Seen from below, the shaft runs up from y = 38 to 16 and the barbs end at 24, so the arrow
    // points up. Seen from above, it runs from 10 down to 34 with barbs at 26, so it points down.
    const qreal tip = fromBelow ? 16 : 34;
    const qreal tail = fromBelow ? 38 : 10;
    p.setPen(QPen(kBeam, 3.0));
    p.drawLine(QPointF(x, tail), QPointF(x, tip));
    const qreal back = fromBelow ? tip + 8 : tip - 8;
    p.drawLine(QPointF(x, tip), QPointF(x - 6, back));
    p.drawLine(QPointF(x, tip), QPointF(x + 6, back));
}

void DrawCranioCaudal(QPainter &p, qreal rotation, bool fromBelow)
{
    p.save();
    // The rotation turns the breast about (140, 80), the middle of its wall edge, which runs from
    // 28 to 132. The beam arrow is drawn after restore, so it is never tilted.
    p.translate(kChestWall, 80);
    p.rotate(rotation);
    p.translate(-kChestWall, -80);
    const QPainterPath outline = BreastOutline(28, 132, 22, 80);
    DrawTissue(p, outline, 22, 80);
    p.restore();
    DrawBeam(p, fromBelow);
}

void DrawOblique(QPainter &p, qreal muscleLength, qreal muscleDepth, bool mirrored,
                 qreal rotation)
{
    p.save();
    if (mirrored) {   // the muscle at the bottom: the view from the other side
        // translate plus scale(1, -1) flips the picture top to bottom. The muscle, drawn at the
        // top in these coordinates, then appears at the bottom.
        p.translate(0, kPictureHeight);
        p.scale(1, -1);
    }
    // The pivot is the middle of the wall, (140, 74), in whichever frame the flip left.
    p.translate(kChestWall, kPictureHeight / 2.0);
    p.rotate(rotation);
    p.translate(-kChestWall, -kPictureHeight / 2.0);
    const QPainterPath outline = BreastOutline(6, 142, 30, 92);
    DrawTissue(p, outline, 30, 92);
    DrawMuscle(p, muscleLength, muscleDepth, false);
    p.restore();
}

void DrawAxillaryTail(QPainter &p)
{
    p.save();
    // The axillary tail is an 88 x 40 ellipse centred at (104, 52) and tilted 40° up. The muscle
    // is drawn afterwards in the unrotated frame, over the tail.
    p.translate(104, 52);
    p.rotate(-40);
    QPainterPath tail;
    tail.addEllipse(QPointF(0, 0), 44, 20);
    p.setPen(QPen(kOutline, 3.0));
    p.setBrush(kTissue);
    p.drawPath(tail);
    p.restore();
    DrawMuscle(p, 40, 26, false);
}

void DrawCleavage(QPainter &p)
{
    // Both breasts' inner halves meet in the middle of the detector.
    for (int side = 0; side < 2; ++side) {
        p.save();
        if (side == 1) {
            // The second half is the first mirrored about x = 76. Both inner edges reach x = 72
            // and x = 80, which leaves an 8 px gap around the dashed midline.
            p.translate(kViewIconWidth, 0);
            p.scale(-1, 1);
        }
        QPainterPath half(QPointF(6, 26));
        half.cubicTo(QPointF(60, 26), QPointF(72, 60), QPointF(72, 118));
        half.lineTo(QPointF(6, 118));
        half.closeSubpath();
        p.setPen(QPen(kOutline, 3.0));
        p.setBrush(kTissue);
        p.drawPath(half);
        p.restore();
    }
    p.setPen(QPen(kOutline, 2.0, Qt::DashLine));
    p.drawLine(QPointF(kViewIconWidth / 2.0, 8), QPointF(kViewIconWidth / 2.0, kPictureHeight - 8));
}

void DrawNewViews(QPainter &p)
{
    // Four small views in a two-by-two grid: every image of the newest exam.
    for (int row = 0; row < 2; ++row)
        for (int column = 0; column < 2; ++column) {
            // The cells are 60 px squares at x = 12 or 78 and y = 10 or 76, 6 px apart.
            // QRectF::right() is left + width, so the first column's wall is at 72 - 6 = 66.
            const QRectF cell(12 + column * 66, 10 + row * 66, 60, 60);
            p.setPen(QPen(kOutline, 2.0));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell);
            QPainterPath shape;
            // The left column shows right breasts, with the wall on the cell's right, and the
            // right column shows left ones.
            const bool right = column == 0;
            const qreal wall = right ? cell.right() - 6 : cell.left() + 6;
            const qreal tip = right ? cell.left() + 10 : cell.right() - 10;
            shape.moveTo(wall, cell.top() + 8);
            shape.quadTo(QPointF(tip, cell.top() + 10), QPointF(tip, cell.center().y()));
            shape.quadTo(QPointF(tip, cell.bottom() - 10), QPointF(wall, cell.bottom() - 8));
            shape.closeSubpath();
            p.setBrush(kTissue);
            p.drawPath(shape);
        }
}

void DrawCapture(QPainter &p)
{
    // A screen with a lens: a captured screen.
    p.setPen(QPen(kOutline, 3.0));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(18, 22, 116, 84), 6, 6);
    p.drawLine(QPointF(76, 106), QPointF(76, 124));
    p.drawLine(QPointF(50, 126), QPointF(102, 126));
    p.setBrush(kTissue);
    p.drawEllipse(QPointF(76, 64), 22, 22);
    p.setBrush(kOutline);
    p.drawEllipse(QPointF(76, 64), 7, 7);
}

// The view drawn for a right breast; the caller mirrors it for the left.
void DrawView(QPainter &p, const QString &position)
{
    if (position == QLatin1String("CC"))
        DrawCranioCaudal(p, 0, false);
    else if (position == QLatin1String("FB"))
        DrawCranioCaudal(p, 0, true);
    else if (position == QLatin1String("XCCL"))
        DrawCranioCaudal(p, 16, false);
    else if (position == QLatin1String("XCCM"))
        DrawCranioCaudal(p, -16, false);
    else if (position == QLatin1String("MLO"))
        DrawOblique(p, 70, 48, false, 0);
    else if (position == QLatin1String("LMO"))
        DrawOblique(p, 70, 48, true, 0);
    else if (position == QLatin1String("ML"))
        DrawOblique(p, 40, 20, false, 0);
    else if (position == QLatin1String("LM"))
        DrawOblique(p, 40, 20, true, 0);
    else if (position == QLatin1String("SIO"))
        DrawOblique(p, 60, 40, false, 14);
    else if (position == QLatin1String("AT"))
        DrawAxillaryTail(p);
    else
        DrawCranioCaudal(p, 0, false);
}

void DrawName(QPainter &p, const QString &name)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setBold(true);
    int pixelSize = 30;
    font.setPixelSize(pixelSize);
    // The font shrinks one pixel at a time from 30 px until the name fits in 152 - 12 = 140 px. It
    // stops at 10 px, and a name still too wide there is drawn anyway, clipped by the strip.
    while (pixelSize > 10 && QFontMetrics(font).horizontalAdvance(name) > kViewIconWidth - 12) {
        --pixelSize;
        font.setPixelSize(pixelSize);
    }
    p.setFont(font);
    p.setPen(kText);
    p.drawText(QRectF(0, kPictureHeight, kViewIconWidth, kViewIconHeight - kPictureHeight),
               Qt::AlignCenter, name);
}

} // namespace

QString ViewIconFileName(int code)
{
    // Codes in the view range are offset by 100, so code 3 gives "103.bmp". Any other code keeps
    // its own number.
    const int number = code >= ViewCode::First && code <= ViewCode::Last ? 100 + code : code;
    return QString::number(number) + QStringLiteral(".bmp");
}

QImage PaintViewIcon(int code)
{
    const QString name = GetViewCode(code);
    // The image is opaque RGB32. The black fill is its whole ground, not a transparent one.
    QImage image(kViewIconWidth, kViewIconHeight, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    if (code == ViewCode::NewViews) {
        DrawNewViews(p);
    } else if (code == ViewCode::Capture) {
        DrawCapture(p);
    } else if (name.size() > 1 && (name.at(0) == QLatin1Char('R') || name.at(0) == QLatin1Char('L'))
               && name != QLatin1String("CV")) {
        // Laterality first, then the view position.
        p.save();
        if (name.at(0) == QLatin1Char('L')) {
            p.translate(kViewIconWidth, 0);
            p.scale(-1, 1);
        }
        DrawView(p, name.mid(1));
        p.restore();
    } else {
        DrawCleavage(p);
    }
    // The name is written after restore, so it is never mirrored, whatever the picture above it.
    DrawName(p, name);
    p.end();
    return image;
}
