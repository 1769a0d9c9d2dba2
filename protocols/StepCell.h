#pragma once

#include "PixelBuffer.h"

#include <QFrame>
#include <QImage>
#include <QString>

// One cell of a step's grid: a black picture box with a single-line border.
// Its picture fills the drawing area inside the border (top left); its tag
// names the library icon it shows, "<view code>;<view name>", or is empty.
class StepCell : public QFrame
{
    Q_OBJECT

public:
    explicit StepCell(QWidget *parent = nullptr);

    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag) { m_tag = tag; }

    // The picture in the cell's own pixel layout; empty when the cell shows nothing.
    const PixelBuffer &Picture() const { return m_picture; }
    void SetPicture(PixelBuffer picture);
    void ClearPicture();

    // Pixel size of the drawing area inside the border.
    int DrawingWidth() const;
    int DrawingHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_tag;
    PixelBuffer m_picture;
    QImage m_image;   // m_picture as Qt draws it
};
