#pragma once

#include "PixelBuffer.h"

#include <QImage>
#include <QString>
#include <QWidget>

class QMimeData;

// One icon box of the library of views: the view icon stretched to the box,
// and a tag "<view code>;<view name>" that a drag hands over. Pressing any
// mouse button on the box starts a drag of it; drop targets know the payload
// by kMimeType and take the code and the view name from the tag.
class ViewIconBox : public QWidget
{
    Q_OBJECT

public:
    // A box of a fixed pixel size.
    ViewIconBox(int code, QSize size, QWidget *parent = nullptr);

    int Code() const { return m_code; }
    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag) { m_tag = tag; }

    // The box's picture in its own pixel size (black until an icon is loaded).
    const PixelBuffer &Picture() const { return m_picture; }
    void SetPicture(PixelBuffer picture);

    // What a drag of this box carries: the tag, as text and under kMimeType.
    QMimeData *DragData() const;
    static constexpr const char *kMimeType = "application/x-qarvel-view-icon";

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    int m_code;
    QString m_tag;
    PixelBuffer m_picture;
    QImage m_image;
};
