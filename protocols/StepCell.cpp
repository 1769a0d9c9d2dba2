/*
 * A bordered black frame that keeps a pixel buffer and its QImage form side by side and repaints
 * after every change. The image is converted once, when the picture is set. Painting then only
 * copies it to the contents rect's top left, clipped to that rect, before the frame draws its
 * border.
 */
#include "StepCell.h"

#include <QPainter>

StepCell::StepCell(QWidget *parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    setLineWidth(1);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, QColor(128, 128, 128));
    setPalette(palette);
    setMouseTracking(true);
}

void StepCell::SetPicture(PixelBuffer picture)
{
    m_picture = std::move(picture);
    // Converted here rather than in paintEvent, so each repaint skips the conversion.
    m_image = m_picture.ToImage();
    update();
}

void StepCell::ClearPicture()
{
    m_picture = PixelBuffer();
    m_image = QImage();
    update();
}

int StepCell::DrawingWidth() const
{
    return contentsRect().width();
}

int StepCell::DrawingHeight() const
{
    return contentsRect().height();
}

void StepCell::paintEvent(QPaintEvent *event)
{
    if (!m_image.isNull()) {
        QPainter painter(this);
        painter.setClipRect(contentsRect());
        painter.drawImage(contentsRect().topLeft(), m_image);
    }
    // The base class paints the frame last, so the border stays visible over the picture.
    QFrame::paintEvent(event);
}
