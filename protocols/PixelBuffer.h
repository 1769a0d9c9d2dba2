#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

// A picture as the resampling routines work on it: 32-bit pixels, four bytes
// each (blue, green, red, then a byte that stays 0), rows top-down and packed
// one after the other (4 x width bytes per row).
class PixelBuffer
{
public:
    PixelBuffer() = default;
    // A black picture of that size; a size below 1 in either direction gives
    // an empty buffer.
    PixelBuffer(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool IsEmpty() const { return m_bytes.empty(); }

    // Byte offset of pixel (x, y).
    std::size_t Offset(int x, int y) const
    {
        return 4u * (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width)
                     + static_cast<std::size_t>(x));
    }
    std::uint8_t *Data() { return m_bytes.data(); }
    const std::uint8_t *Data() const { return m_bytes.data(); }
    const std::vector<std::uint8_t> &Bytes() const { return m_bytes; }

    std::uint8_t Blue(int x, int y) const { return m_bytes[Offset(x, y)]; }
    std::uint8_t Green(int x, int y) const { return m_bytes[Offset(x, y) + 1]; }
    std::uint8_t Red(int x, int y) const { return m_bytes[Offset(x, y) + 2]; }
    std::uint8_t Fourth(int x, int y) const { return m_bytes[Offset(x, y) + 3]; }
    void SetPixel(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue);

    // The picture's colours; alpha is dropped and the fourth byte is 0.
    static PixelBuffer FromImage(const QImage &image);
    // An opaque QImage::Format_RGB32 copy.
    QImage ToImage() const;

    bool operator==(const PixelBuffer &) const = default;

private:
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_bytes;
};
