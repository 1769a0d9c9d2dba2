#include "PictureResampling.h"

#include "AppError.h"

#include <QStringLiteral>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

// The scaler stores its factors, sample positions and weights in single
// precision and evaluates the expressions between them in double precision. Each `float(...)` below marks one such stored value; everything
// else is double. This file is compiled without floating-point contraction so
// that no fused multiply-add changes a rounding.

namespace {

[[noreturn]] void ThrowDivisionByZero()
{
    throw AppError(ResampleError::DivisionByZero, QStringLiteral("Division by zero"));
}

[[noreturn]] void ThrowOutOfRange()
{
    throw AppError(ResampleError::OutOfRange, QStringLiteral("Subscript out of range"));
}

double Divide(double numerator, double denominator)
{
    if (denominator == 0.0)
        ThrowDivisionByZero();
    return numerator / denominator;
}

// Rounding to a whole byte value: to the nearest, halves to the even one (the
// default rounding mode of IEEE arithmetic), clamped to 0..255.
std::uint8_t RoundToByte(double value)
{
    const double rounded = std::nearbyint(value);
    if (rounded <= 0.0)
        return 0;
    if (rounded >= 255.0)
        return 255;
    return static_cast<std::uint8_t>(rounded);
}

// floor(value) as a whole number, or false when it is no number or too large to
// be a pixel position.
bool FloorToInt(double value, int &out)
{
    if (!std::isfinite(value))
        return false;
    const double f = std::floor(value);
    if (f < std::numeric_limits<int>::min() / 2 || f > std::numeric_limits<int>::max() / 2)
        return false;
    out = static_cast<int>(f);
    return true;
}

void CheckPictures(const PixelBuffer &source, const PixelBuffer &destination)
{
    if (source.IsEmpty() || destination.IsEmpty())
        ThrowOutOfRange();
}

// The source columns (or rows) first..last that one destination pixel averages.
struct Span {
    int first = 0;
    int last = 0;
};

std::vector<Span> BoxSpans(int destinationCount, int sourceCount, float destinationOffset,
                           float sourceOffset, float k)
{
    std::vector<Span> spans(static_cast<std::size_t>(destinationCount));
    for (int d = 0; d < destinationCount; ++d) {
        const double start = Divide(double(d) - double(destinationOffset), double(k))
                             + double(sourceOffset);
        const double end = Divide(double(d) + 1.0 - double(destinationOffset), double(k))
                           + double(sourceOffset);
        Span span;
        int endFloor = 0;
        if (!FloorToInt(start, span.first) || !FloorToInt(end, endFloor))
            ThrowOutOfRange();
        span.last = endFloor - 1;
        if (span.last < span.first)
            span.last = span.first;   // the pixel lies inside source column `first`
        if (span.first < 0 || span.last >= sourceCount)
            ThrowOutOfRange();
        spans[static_cast<std::size_t>(d)] = span;
    }
    return spans;
}

// One bilinear sample position along an axis.
struct Sample {
    bool inside = false;
    int index = 0;    // the lower neighbour
    float fraction = 0.0f;
    float complement = 0.0f;
};

std::vector<Sample> SamplePositions(int destinationCount, int sourceCount,
                                    float destinationOffset, float sourceOffset, float k)
{
    std::vector<Sample> samples(static_cast<std::size_t>(destinationCount));
    for (int d = 0; d < destinationCount; ++d) {
        const float position = float(Divide(double(d) - double(destinationOffset), double(k))
                                     + double(sourceOffset));
        Sample sample;
        // The lower neighbour is held in 16 bits: a position beyond
        // -32768..32767 counts as outside the source, and its pixel is white.
        if (FloorToInt(position, sample.index) && sample.index >= -32768
            && sample.index <= 32767) {
            if (sample.index >= 0 && sample.index <= sourceCount - 2) {
                sample.inside = true;
                sample.fraction = float(double(position) - double(sample.index));
                sample.complement = float(1.0 - double(sample.fraction));
            }
        }
        samples[static_cast<std::size_t>(d)] = sample;
    }
    return samples;
}

// kx = destination width / (source width - 1), stored in single precision.
float ScaleFactor(float destinationSize, float sourceSize)
{
    return float(Divide(double(destinationSize), double(sourceSize) - 1.0));
}

} // namespace

void StretchPicture(const PixelBuffer &source, PixelBuffer &destination,
                    float sourceX, float sourceY, float sourceWidth, float sourceHeight,
                    float destinationX, float destinationY,
                    float destinationWidth, float destinationHeight)
{
    const float rx = float(Divide(double(destinationWidth), double(sourceWidth)));
    const float ry = float(Divide(double(destinationHeight), double(sourceHeight)));
    if (rx >= 1.0f && ry >= 1.0f)
        EnlargePicture(source, destination, sourceX, sourceY, sourceWidth, sourceHeight,
                       destinationX, destinationY, destinationWidth, destinationHeight);
    else
        ShrinkPicture(source, destination, sourceX, sourceY, sourceWidth, sourceHeight,
                      destinationX, destinationY, destinationWidth, destinationHeight);
}

void StretchPicture(const PixelBuffer &source, PixelBuffer &destination)
{
    StretchPicture(source, destination, 0.0f, 0.0f, float(source.Width()), float(source.Height()),
                   0.0f, 0.0f, float(destination.Width()), float(destination.Height()));
}

void ShrinkPicture(const PixelBuffer &source, PixelBuffer &destination,
                   float sourceX, float sourceY, float sourceWidth, float sourceHeight,
                   float destinationX, float destinationY,
                   float destinationWidth, float destinationHeight)
{
    CheckPictures(source, destination);
    const float kx = ScaleFactor(destinationWidth, sourceWidth);
    const float ky = ScaleFactor(destinationHeight, sourceHeight);

    const int width = destination.Width();
    const int height = destination.Height();
    const std::vector<Span> columns =
        BoxSpans(width, source.Width(), destinationX, sourceX, kx);
    const std::vector<Span> rows =
        BoxSpans(height, source.Height(), destinationY, sourceY, ky);

    // Written into a new buffer so that a failure leaves the destination as it was.
    PixelBuffer result(width, height);
    const std::uint8_t *in = source.Data();
    std::uint8_t *out = result.Data();
    for (int y = 0; y < height; ++y) {
        const Span &r = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const Span &c = columns[static_cast<std::size_t>(x)];
            // Each channel is summed in 64 bits, so that no count of white
            // pixels a box can cover overflows the sum.
            std::int64_t red = 0, green = 0, blue = 0;
            for (int sx = c.first; sx <= c.last; ++sx) {
                for (int sy = r.first; sy <= r.last; ++sy) {
                    const std::uint8_t *p = in + source.Offset(sx, sy);
                    blue += p[0];
                    green += p[1];
                    red += p[2];
                }
            }
            const double n = double(std::int64_t(c.last - c.first + 1)
                                    * std::int64_t(r.last - r.first + 1));
            std::uint8_t *q = out + result.Offset(x, y);
            q[0] = RoundToByte(double(blue) / n);
            q[1] = RoundToByte(double(green) / n);
            q[2] = RoundToByte(double(red) / n);
            q[3] = 0;
        }
    }
    destination = std::move(result);
}

void EnlargePicture(const PixelBuffer &source, PixelBuffer &destination,
                    float sourceX, float sourceY, float sourceWidth, float sourceHeight,
                    float destinationX, float destinationY,
                    float destinationWidth, float destinationHeight)
{
    CheckPictures(source, destination);
    const float kx = ScaleFactor(destinationWidth, sourceWidth);
    const float ky = ScaleFactor(destinationHeight, sourceHeight);

    const int width = destination.Width();
    const int height = destination.Height();
    const std::vector<Sample> columns =
        SamplePositions(width, source.Width(), destinationX, sourceX, kx);
    const std::vector<Sample> rows =
        SamplePositions(height, source.Height(), destinationY, sourceY, ky);

    PixelBuffer result(width, height);
    const std::uint8_t *in = source.Data();
    std::uint8_t *out = result.Data();
    for (int y = 0; y < height; ++y) {
        const Sample &sy = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x) {
            const Sample &sx = columns[static_cast<std::size_t>(x)];
            std::uint8_t *q = out + result.Offset(x, y);
            q[3] = 0;
            if (!sx.inside || !sy.inside) {
                q[0] = q[1] = q[2] = 255;
                continue;
            }
            const double dx = sx.fraction, ex = sx.complement;
            const double dy = sy.fraction, ey = sy.complement;
            const std::uint8_t *p00 = in + source.Offset(sx.index, sy.index);
            const std::uint8_t *p01 = in + source.Offset(sx.index, sy.index + 1);
            const std::uint8_t *p10 = in + source.Offset(sx.index + 1, sy.index);
            const std::uint8_t *p11 = in + source.Offset(sx.index + 1, sy.index + 1);
            // Red, green, blue, in that order; each sum added left to right, so
            // that its roundings are the same at every build.
            for (int channel = 2; channel >= 0; --channel) {
                const double v = double(p00[channel]) * ex * ey + double(p01[channel]) * ex * dy
                                 + double(p10[channel]) * dx * ey
                                 + double(p11[channel]) * dx * dy;
                q[channel] = RoundToByte(v);
            }
        }
    }
    destination = std::move(result);
}
