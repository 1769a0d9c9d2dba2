#include "ImageRendering.h"

#include "DecodedImage.h"

#include <QPainter>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>

namespace viewer {

namespace {

// Rows are rendered in bands on the thread pool; small pictures in one go.
template <class Fn>
void forBands(int first, int end, Fn fn)
{
    const int count = end - first;
    if (count <= 0)
        return;
    constexpr int kBand = 16;
    if (count <= kBand) {
        fn(first, end);
        return;
    }
    std::vector<std::pair<int, int>> bands;
    for (int y = first; y < end; y += kBand)
        bands.emplace_back(y, std::min(end, y + kBand));
    QtConcurrent::blockingMap(bands, [&fn](const std::pair<int, int> &band) { fn(band.first, band.second); });
}

// First and past-last cell pixel whose centre falls on the picture, along one
// axis of `extent` display pixels. A picture thinner than a pixel (a line of
// 4095 x 1 fitted into a cell) covers no centre: it keeps the pixel under its
// middle, so that it is seen.
void visibleSpan(double zoom, double scroll, int extent, int cellExtent, int &first, int &end)
{
    first = std::max(0, int(std::ceil(-scroll - 0.5)));
    end = std::min(cellExtent, int(std::ceil(extent * zoom - scroll - 0.5)));
    if (end > first)
        return;
    end = first;
    const double middle = extent * zoom / 2.0 - scroll;
    if (extent > 0 && extent * zoom < 1.0 && middle >= 0.0 && middle < cellExtent) {
        first = int(std::floor(middle));
        end = first + 1;
    }
}

} // namespace

namespace {

// What one screen pixel covers along one axis: display pixels `first` to
// `first + count - 1`, the first and the last with the part of them inside
// the footprint (the others whole), `total` in all.
struct Footprint
{
    int first = 0;
    int count = 1;
    double firstWeight = 1.0;
    double lastWeight = 1.0;
    double total = 1.0;
};

Footprint footprintOf(int p, double scroll, double zoom, int extent)
{
    const double d0 = std::clamp((p + scroll) / zoom, 0.0, double(extent));
    const double d1 = std::clamp((p + 1 + scroll) / zoom, 0.0, double(extent));
    Footprint f;
    f.first = std::min(int(std::floor(d0)), extent - 1);
    const int end = std::max(f.first + 1, int(std::ceil(d1)));
    f.count = end - f.first;
    if (d1 <= d0) {
        // Nothing of the picture under this pixel: its nearest display pixel.
        f.firstWeight = f.lastWeight = f.total = 1.0;
        f.count = 1;
        return f;
    }
    if (f.count == 1) {
        f.firstWeight = f.lastWeight = d1 - d0;
    } else {
        f.firstWeight = (f.first + 1) - d0;
        f.lastWeight = d1 - (end - 1);
    }
    f.total = d1 - d0;
    return f;
}

// The row loops below go in blocks of a fixed length, which the compiler
// turns into vector instructions at -O2; then the rest one by one.
constexpr int kBlock = 16;

template <class Op>
inline void forElements(int n, Op op)
{
    int u = 0;
    for (; u + kBlock <= n; u += kBlock)
        for (int j = 0; j < kBlock; ++j)
            op(u + j);
    for (; u < n; ++u)
        op(u);
}

// sum[u] (+)= row[u] in whole numbers: exact.
void addWholeRow(const quint16 *row, bool first, quint32 *sum, int n)
{
    if (first)
        forElements(n, [&](int u) { sum[u] = row[u]; });
    else
        forElements(n, [&](int u) { sum[u] += row[u]; });
}

// acc[u] = (firstWeight * top[u] + inner[u]) + lastWeight * bottom[u]: a
// footprint's rows added up along the display row, the whole rows between
// its cut first and last row already summed in `inner` (null if none).
void combineRows(const quint16 *top, double firstWeight, const quint32 *inner, const quint16 *bottom,
                 double lastWeight, double *acc, int n)
{
    if (!bottom) {
        forElements(n, [&](int u) { acc[u] = firstWeight * double(top[u]); });
        return;
    }
    if (!inner) {
        forElements(n, [&](int u) { acc[u] = firstWeight * double(top[u]) + lastWeight * double(bottom[u]); });
        return;
    }
    // The sums are below 2^31 (at most 256 rows of 16-bit codes), so they
    // convert as signed numbers, which the vector instructions can.
    forElements(n, [&](int u) {
        acc[u] = (firstWeight * double(top[u]) + double(qint32(inner[u]))) + lastWeight * double(bottom[u]);
    });
}

// The same along a turned picture's rows, which step through the image.
void addWeightedRow(const quint16 *row, qint64 step, double weight, bool first, double *acc, int n)
{
    for (int u = 0; u < n; ++u, row += step)
        acc[u] = (first ? 0.0 : acc[u]) + weight * double(*row);
}

quint32 fixedOf(double code)
{
    return quint32(std::clamp(code, 0.0, 65535.0) * CodeRaster::kScale + 0.5);
}

} // namespace

void RenderCodes(const DecodedImage &image, const DisplayGeometry &g, QSize cell, Sampling sampling,
                 CodeRaster &raster)
{
    const QSize display = g.displaySize();
    const double z = g.zoom();
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    visibleSpan(z, g.scrollX(), display.width(), cell.width(), x0, x1);
    visibleSpan(z, g.scrollY(), display.height(), cell.height(), y0, y1);
    raster.target = QRect(x0, y0, x1 - x0, y1 - y0);
    // Every value is written below, on the worker threads, which also take
    // the page faults of a new buffer.
    raster.codes.resize(size_t(raster.target.width()) * size_t(raster.target.height()));
    const bool area = sampling == Sampling::Area && z < 1.0 && 1.0 / z <= 256.0;
    if (raster.target.isEmpty())
        return;

    // Display pixel (u, v) is image element origin + u * stepU + v * stepV.
    const qint64 stride = image.Columns();
    auto indexOf = [&](int u, int v) {
        int c = 0, r = 0;
        g.displayPixelToImagePixel(u, v, c, r);
        return qint64(r) * stride + c;
    };
    const qint64 origin = indexOf(0, 0);
    const qint64 stepU = indexOf(1, 0) - origin;
    const qint64 stepV = indexOf(0, 1) - origin;
    const quint16 *src = image.Codes();
    const int w = raster.target.width();

    if (!area) {
        auto nearest = [&](int p, double scroll, int extent) {
            return std::clamp(int(std::floor((p + 0.5 + scroll) / z)), 0, extent - 1);
        };
        std::vector<qint64> colStart(static_cast<size_t>(w));
        for (int i = 0; i < w; ++i)
            colStart[size_t(i)] = qint64(nearest(x0 + i, g.scrollX(), display.width())) * stepU;
        forBands(y0, y1, [&](int bandFirst, int bandEnd) {
            for (int y = bandFirst; y < bandEnd; ++y) {
                const quint16 *row = src + origin + qint64(nearest(y, g.scrollY(), display.height())) * stepV;
                quint32 *out = raster.codes.data() + size_t(y - y0) * size_t(w);
                for (int i = 0; i < w; ++i)
                    out[i] = quint32(row[colStart[size_t(i)]]) << CodeRaster::kFractionBits;
            }
        });
        return;
    }

    // Area: every screen pixel is the mean of the display pixels under its
    // footprint, each weighted by the area of it that the footprint covers.
    // The footprint's rows are first added up along the display row (each
    // with its weight), then the columns of each screen pixel.
    std::vector<Footprint> columns(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i)
        columns[size_t(i)] = footprintOf(x0 + i, g.scrollX(), z, display.width());
    const int uBegin = columns.front().first;
    const int uEnd = columns.back().first + columns.back().count;
    forBands(y0, y1, [&](int bandFirst, int bandEnd) {
        const int n = uEnd - uBegin;
        std::vector<double> line(static_cast<size_t>(n));
        std::vector<quint32> inner(stepU == 1 ? static_cast<size_t>(n) : 0);
        for (int y = bandFirst; y < bandEnd; ++y) {
            const Footprint rows = footprintOf(y, g.scrollY(), z, display.height());
            auto rowAt = [&](int k) { return src + origin + qint64(rows.first + k) * stepV + qint64(uBegin) * stepU; };
            if (stepU == 1) {
                for (int k = 1; k < rows.count - 1; ++k)
                    addWholeRow(rowAt(k), k == 1, inner.data(), n);
                combineRows(rowAt(0), rows.firstWeight, rows.count > 2 ? inner.data() : nullptr,
                            rows.count > 1 ? rowAt(rows.count - 1) : nullptr, rows.lastWeight, line.data(), n);
            } else {
                for (int k = 0; k < rows.count; ++k) {
                    const double rowWeight =
                        k == 0 ? rows.firstWeight : (k == rows.count - 1 ? rows.lastWeight : 1.0);
                    addWeightedRow(rowAt(k), stepU, rowWeight, k == 0, line.data(), n);
                }
            }
            quint32 *out = raster.codes.data() + size_t(y - y0) * size_t(w);
            for (int i = 0; i < w; ++i) {
                const Footprint &c = columns[size_t(i)];
                const double *a = line.data() + (c.first - uBegin);
                double sum;
                if (c.count == 1) {
                    sum = c.firstWeight * a[0];
                } else {
                    double inner = 0.0;
                    for (int j = 1; j < c.count - 1; ++j)
                        inner += a[j];
                    sum = c.firstWeight * a[0] + inner + c.lastWeight * a[c.count - 1];
                }
                out[i] = fixedOf(sum / (c.total * rows.total));
            }
        }
    });
}

namespace {

// Black around `target`; the window pass writes every pixel inside it.
void fillAround(QImage &picture, const QRect &target)
{
    const QRect t = target.intersected(picture.rect());
    if (t.isEmpty()) {
        picture.fill(Qt::black);
        return;
    }
    QPainter black(&picture);
    black.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect all = picture.rect();
    black.fillRect(QRect(all.left(), all.top(), all.width(), t.top() - all.top()), Qt::black);
    black.fillRect(QRect(all.left(), t.bottom() + 1, all.width(), all.bottom() - t.bottom()), Qt::black);
    black.fillRect(QRect(all.left(), t.top(), t.left() - all.left(), t.height()), Qt::black);
    black.fillRect(QRect(t.right() + 1, t.top(), all.right() - t.right(), t.height()), Qt::black);
}

inline quint32 greyPixelOf(double value, const WindowParameters &window, bool inverted)
{
    return GreyPixel(dicom::GreyOfFraction(WindowShare(value, window), inverted));
}

} // namespace

void ApplyWindow(const CodeRaster &raster, const DecodedImage &image, const WindowParameters &window,
                 const std::vector<quint32> &lut, const std::vector<quint32> &steps, QImage &picture)
{
    const QRect t = raster.target.intersected(picture.rect());
    if (t.isEmpty() || lut.empty() || steps.size() != lut.size() * kWindowSteps)
        return;
    const int w = raster.target.width();
    const quint32 last = quint32(lut.size() - 1);
    const quint32 *whole = lut.data();
    const quint32 *parts = steps.data();
    const bool inverted = WindowInverts(window);
    // The linear window, by far the most common, without the general
    // function's checks (the same arithmetic, so the same greys).
    const double width = std::abs(EffectiveWindowWidth(window.width));
    const bool linear = !window.voiLut && window.function == VoiFunction::Linear && width > 1.0;
    const double lowerCentre = window.level - 0.5;
    const double span = width - 1.0;
    auto windowed = [&](quint32 v) {
        const double value = image.ValueOfCode(v / CodeRaster::kScale);
        if (!linear)
            return greyPixelOf(value, window, inverted);
        return GreyPixel(dicom::GreyOfFraction((value - lowerCentre) / span + 0.5, inverted));
    };
    forBands(t.top(), t.bottom() + 1, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const quint32 *in = raster.codes.data() + size_t(y - raster.target.top()) * size_t(w)
                                + size_t(t.left() - raster.target.left());
            auto *out = reinterpret_cast<quint32 *>(picture.scanLine(y)) + t.left();
            // A whole code, or a mean between two codes of the same grey,
            // through the table; a mean between two greys through the part
            // of the way it lies in, or the window function itself.
            for (int i = 0, n = t.width(); i < n; ++i) {
                const quint32 v = in[i];
                const quint32 code = std::min(v >> CodeRaster::kFractionBits, last);
                const quint32 pixel = whole[code];
                if ((v & 0xFFFFu) == 0 || code == last || pixel == whole[code + 1]) {
                    out[i] = pixel;
                    continue;
                }
                const quint32 part = parts[WindowStepIndex(v)];
                out[i] = part ? part : windowed(v);
            }
        }
    });
}

const QImage &CellRenderer::Render(const std::shared_ptr<const DecodedImage> &image, const DisplayGeometry &g,
                                   QSize cell, Sampling sampling, const WindowParameters &window)
{
    if (!image || cell.isEmpty()) {
        m_picture = QImage();
        m_haveRaster = false;
        m_image.reset();
        return m_picture;
    }
    if (m_picture.size() != cell) {
        m_picture = QImage(cell, QImage::Format_RGB32);
        m_pictureCurrent = false;
    }
    const GeometryKey key{image.get(), g.columns(), g.rows(), g.flip(), g.rotation(),
                          g.zoom(), g.scrollX(), g.scrollY(), cell};
    // An area-sampled raster also serves a quick request for the same place.
    const bool reuse = m_haveRaster && key == m_geometryKey
                       && (m_sampling == sampling || m_sampling == Sampling::Area);
    if (!reuse) {
        m_image = image;
        RenderCodes(*image, g, cell, sampling, m_raster);
        m_geometryKey = key;
        m_sampling = sampling;
        m_haveRaster = true;
        m_pictureCurrent = false;
        ++m_geometryPasses;
    }
    if (!m_haveLut || !(window == m_window) || m_lutImage != image.get()) {
        BuildWindowLut(*image, window, m_lut);
        BuildWindowSteps(*image, window, m_lut, m_steps);
        m_window = window;
        m_lutImage = image.get();
        m_haveLut = true;
        m_pictureCurrent = false;
    }
    if (!m_pictureCurrent) {
        if (!reuse)
            fillAround(m_picture, m_raster.target);
        ApplyWindow(m_raster, *image, window, m_lut, m_steps, m_picture);
        m_pictureCurrent = true;
        ++m_windowPasses;
    }
    return m_picture;
}

void CellRenderer::Release()
{
    m_image.reset();
    m_geometryKey = GeometryKey();
    m_haveRaster = false;
    m_haveLut = false;
    m_lutImage = nullptr;
    m_pictureCurrent = false;
}

size_t CellRenderer::memoryBytes() const
{
    return m_raster.codes.capacity() * sizeof(quint32) + (m_lut.capacity() + m_steps.capacity()) * sizeof(quint32)
           + size_t(m_picture.sizeInBytes());
}

} // namespace viewer
