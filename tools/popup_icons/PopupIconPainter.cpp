/*
 * Paints each popup icon on a black, kPopupIconSize-square RGB32 image with antialiasing, choosing
 * the drawing by exact file name. The three draw functions share one light ink colour and use
 * coordinates laid out for a 48-pixel canvas. PopupIconFileNames lists the same names
 * PaintPopupIcon recognises. Any other name yields a null QImage.
 */
#include "PopupIconPainter.h"

#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kInk(225, 225, 225);

void drawContrast(QPainter &p)
{
    const QRectF disc(7, 7, 34, 34);
    p.setPen(QPen(kInk, 2.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(disc);
    // The left half light, the right half dark: the window between them.
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // Qt angles are in sixteenths of a degree. Starting at 90 degrees (the top) and sweeping +180
    // counterclockwise fills the left half.
    p.drawPie(disc, 90 * 16, 180 * 16);
}

void drawMagnifier(QPainter &p)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kInk, 3));
    p.drawEllipse(QRectF(7, 7, 24, 24));
    p.setPen(QPen(kInk, 6, Qt::SolidLine, Qt::RoundCap));
    // The lens is centred at (19, 19) with radius 12, so its edge at 45 degrees is near (27.5,
    // 27.5). The handle starts just outside it.
    p.drawLine(QPointF(29, 29), QPointF(41, 41));
    // A glint on the lens.
    p.setPen(QPen(kInk, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawArc(QRectF(12, 12, 14, 14), 100 * 16, 70 * 16);
}

void drawPan(QPainter &p)
{
    const QPointF c(24, 24);
    p.setPen(QPen(kInk, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 9), QPointF(24, 39));
    p.drawLine(QPointF(9, 24), QPointF(39, 24));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // One triangle, its tip 21 pixels above the centre, is drawn rotated by 0, 90, 180 and 270
    // degrees. save and restore stop each rotation from adding to the next.
    for (int turn = 0; turn < 4; ++turn) {
        p.save();
        p.translate(c);
        p.rotate(90.0 * turn);
        QPainterPath head;
        head.moveTo(0, -21);
        head.lineTo(-7, -12);
        head.lineTo(7, -12);
        head.closeSubpath();
        p.drawPath(head);
        p.restore();
    }
}

} // namespace

QStringList PopupIconFileNames()
{
    return {QStringLiteral("contrast.bmp"), QStringLiteral("mag-glass.bmp"), QStringLiteral("roaming.bmp")};
}

QImage PaintPopupIcon(const QString &fileName)
{
    QImage icon(kPopupIconSize, kPopupIconSize, QImage::Format_RGB32);
    icon.fill(Qt::black);
    QPainter p(&icon);
    p.setRenderHint(QPainter::Antialiasing);
    if (fileName == QLatin1String("contrast.bmp"))
        drawContrast(p);
    else if (fileName == QLatin1String("mag-glass.bmp"))
        drawMagnifier(p);
    else if (fileName == QLatin1String("roaming.bmp"))
        drawPan(p);
    else
        return QImage();
    return icon;
}
