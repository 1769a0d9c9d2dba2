/*
 * Sizes, fills and converts PixelBuffer pictures: the constructor zeroes four bytes per pixel,
 * SetPixel writes them in blue, green, red order, and FromImage and ToImage copy each pixel
 * through QRgb values, so the QImage side is always opaque Format_RGB32.
 */
#include "PixelBuffer.h"

PixelBuffer::PixelBuffer(int width, int height)
{
    // With either size below 1 the fields stay 0 and the byte store stays empty, so IsEmpty is
    // true, FromImage gives an empty buffer and ToImage then returns a null QImage.
    if (width < 1 || height < 1)
        return;
    m_width = width;
    m_height = height;
    m_bytes.assign(4u * static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
}

void PixelBuffer::SetPixel(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
{
    // x and y must lie inside the picture, because Offset does not check them.
    std::uint8_t *p = m_bytes.data() + Offset(x, y);
    p[0] = blue;
    p[1] = green;
    p[2] = red;
    // Every write zeroes the fourth byte, so any alpha read by FromImage never reaches the buffer.
    p[3] = 0;
}

PixelBuffer PixelBuffer::FromImage(const QImage &image)
{
    if (image.isNull())
        return PixelBuffer();
    // Read through QRgb so the byte order of the platform does not matter.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    PixelBuffer buffer(rgb.width(), rgb.height());
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            buffer.SetPixel(x, y, static_cast<std::uint8_t>(qRed(line[x])),
                            static_cast<std::uint8_t>(qGreen(line[x])),
                            static_cast<std::uint8_t>(qBlue(line[x])));
    }
    return buffer;
}

QImage PixelBuffer::ToImage() const
{
    if (IsEmpty())
        return QImage();
    QImage image(m_width, m_height, QImage::Format_RGB32);
    for (int y = 0; y < m_height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < m_width; ++x)
            line[x] = qRgb(Red(x, y), Green(x, y), Blue(x, y));
    }
    return image;
}
