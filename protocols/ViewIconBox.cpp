/*
 * Shows a view icon in a fixed-size box and starts a drag of the box's tag on any mouse press.
 * SetPicture keeps the pixel buffer and also a QImage converted from it; painting and the drag
 * preview both use that image.
 */
#include "ViewIconBox.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>

ViewIconBox::ViewIconBox(int code, QSize size, QWidget *parent)
    : QWidget(parent), m_code(code)
{
    setFixedSize(size);
    // A box without an icon shows black.
    SetPicture(PixelBuffer(size.width(), size.height()));
    setObjectName(QStringLiteral("picViews_%1").arg(code));
    // The black window background shows wherever the image is null.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
}

void ViewIconBox::SetPicture(PixelBuffer picture)
{
    m_picture = std::move(picture);
    // Converted once here, so each repaint draws the stored image rather than converting the
    // buffer again.
    m_image = m_picture.ToImage();
    update();
}

QMimeData *ViewIconBox::DragData() const
{
    auto *data = new QMimeData;
    data->setText(m_tag);
    data->setData(QString::fromLatin1(kMimeType), m_tag.toUtf8());
    return data;
}

void ViewIconBox::paintEvent(QPaintEvent *)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_image);
}

void ViewIconBox::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    auto *drag = new QDrag(this);
    drag->setMimeData(DragData());
    if (!m_image.isNull())
        drag->setPixmap(QPixmap::fromImage(m_image));
    // The QDrag is parented to the box and runs as a copy until dropped or cancelled.
    drag->exec(Qt::CopyAction);
}
