#include "ImageRendering.h"

#include "DecodedImage.h"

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
    constexpr int kBand = 64;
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
// axis of `extent` display pixels.
void visibleSpan(double zoom, double scroll, int extent, int cellExtent, int &first, int &end)
{
    first = std::max(0, int(std::ceil(-scroll - 0.5)));
    end = std::min(cellExtent, int(std::ceil(extent * zoom - scroll - 0.5)));
    if (end < first)
        end = first;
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
    raster.codes.assign(size_t(raster.target.width()) * size_t(raster.target.height()), 0);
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

    // Covering spans per cell column and row, in display pixels.
    const bool area = sampling == Sampling::Area && z < 1.0 && 1.0 / z <= 256.0;
    auto span = [&](int p, double scroll, int extent, int &a, int &n) {
        if (area) {
            a = std::clamp(int(std::floor((p + scroll) / z)), 0, extent - 1);
            const int b = std::clamp(int(std::floor((p + 1 + scroll) / z)), a + 1, extent);
            n = b - a;
        } else {
            a = std::clamp(int(std::floor((p + 0.5 + scroll) / z)), 0, extent - 1);
            n = 1;
        }
    };
    const int w = raster.target.width();
    std::vector<qint64> colStart(static_cast<size_t>(w));
    std::vector<int> colCount(static_cast<size_t>(w));
    for (int i = 0; i < w; ++i) {
        int a = 0, n = 1;
        span(x0 + i, g.scrollX(), display.width(), a, n);
        colStart[size_t(i)] = qint64(a) * stepU;
        colCount[size_t(i)] = n;
    }

    forBands(y0, y1, [&](int bandFirst, int bandEnd) {
        std::vector<quint32> sum(static_cast<size_t>(w));
        for (int y = bandFirst; y < bandEnd; ++y) {
            int v0 = 0, nv = 1;
            span(y, g.scrollY(), display.height(), v0, nv);
            quint16 *out = raster.codes.data() + size_t(y - y0) * size_t(w);
            if (!area) {
                const quint16 *row = src + origin + qint64(v0) * stepV;
                for (int i = 0; i < w; ++i)
                    out[i] = row[colStart[size_t(i)]];
                continue;
            }
            std::fill(sum.begin(), sum.end(), 0u);
            for (int v = v0; v < v0 + nv; ++v) {
                const quint16 *row = src + origin + qint64(v) * stepV;
                for (int i = 0; i < w; ++i) {
                    const quint16 *p = row + colStart[size_t(i)];
                    quint32 s = 0;
                    for (int k = 0, n = colCount[size_t(i)]; k < n; ++k, p += stepU)
                        s += *p;
                    sum[size_t(i)] += s;
                }
            }
            for (int i = 0; i < w; ++i) {
                const quint32 count = quint32(colCount[size_t(i)]) * quint32(nv);
                out[i] = quint16((sum[size_t(i)] + count / 2) / count);
            }
        }
    });
}

void ApplyWindow(const CodeRaster &raster, const std::vector<quint32> &lut, QImage &picture)
{
    const QRect t = raster.target.intersected(picture.rect());
    if (t.isEmpty() || lut.empty())
        return;
    const int w = raster.target.width();
    const size_t last = lut.size() - 1;
    forBands(t.top(), t.bottom() + 1, [&](int first, int end) {
        for (int y = first; y < end; ++y) {
            const quint16 *in = raster.codes.data() + size_t(y - raster.target.top()) * size_t(w)
                                + size_t(t.left() - raster.target.left());
            auto *out = reinterpret_cast<quint32 *>(picture.scanLine(y)) + t.left();
            for (int i = 0; i < t.width(); ++i)
                out[i] = lut[std::min<size_t>(in[i], last)];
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
        m_window = window;
        m_lutImage = image.get();
        m_haveLut = true;
        m_pictureCurrent = false;
    }
    if (!m_pictureCurrent) {
        if (!reuse)
            m_picture.fill(Qt::black);
        ApplyWindow(m_raster, m_lut, m_picture);
        m_pictureCurrent = true;
        ++m_windowPasses;
    }
    return m_picture;
}

size_t CellRenderer::memoryBytes() const
{
    return m_raster.codes.capacity() * sizeof(quint16) + m_lut.capacity() * sizeof(quint32)
           + size_t(m_picture.sizeInBytes());
}

} // namespace viewer
