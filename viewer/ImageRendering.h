#pragma once

// Rendering of one image into its cell, in two stages so that windowing does
// not touch the image again:
//   1. geometry: the codes of the cell's visible pixels are picked from the
//      image (nearest pixel, or, when the picture is made smaller, the
//      area-weighted mean of the image pixels a screen pixel covers, pixels
//      cut by the footprint's edges counting with the part covered)
//      -> CodeRaster;
//   2. window: the raster's values go through the window into an RGB32
//      picture of the cell (whole codes through a lookup table, means by the
//      window function itself).
// A change of window reruns stage 2 only; a change of zoom, scroll, mirrors,
// rotation or cell size reruns both. No widgets here.

#include "DisplayGeometry.h"
#include "WindowLut.h"

#include <QImage>
#include <QRect>

#include <memory>
#include <vector>

namespace viewer {

class DecodedImage;

enum class Sampling {
    Nearest,   // while the reader drags: quick
    Area       // at rest: a made-smaller picture averages what each pixel covers
};

// Room for values that the renderer writes all of: not zeroed first.
template <class T>
struct UninitialisedAllocator : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <class U>
    UninitialisedAllocator(const UninitialisedAllocator<U> &) noexcept
    {
    }
    // Only the value-initialisation of resize() is left out; copies are
    // made as usual.
    template <class U>
    void construct(U *p) noexcept
    {
        ::new (static_cast<void *>(p)) U;
    }
};

struct CodeRaster
{
    static constexpr int kFractionBits = 16;
    static constexpr double kScale = 65536.0;

    QRect target;                // cell pixels that show the image
    // target.width() x target.height(), row by row: codes in fixed point
    // with kFractionBits fraction bits (means of codes need not be whole).
    std::vector<quint32, UninitialisedAllocator<quint32>> codes;
    quint32 at(int x, int y) const { return codes[size_t(y - target.top()) * size_t(target.width()) + size_t(x - target.left())]; }
    double codeAt(int x, int y) const { return at(x, y) / kScale; }
};

// Stage 1. Area sampling is used only where the zoom is below 1.
void RenderCodes(const DecodedImage &image, const DisplayGeometry &geometry, QSize cell, Sampling sampling,
                 CodeRaster &raster);

// Stage 2: writes the raster's target into `picture` (RGB32, at least the
// cell's size); other pixels are left as they are. `lut` and `steps` are
// the window's tables (BuildWindowLut, BuildWindowSteps); values they leave
// open go through the window function itself.
void ApplyWindow(const CodeRaster &raster, const DecodedImage &image, const WindowParameters &window,
                 const std::vector<quint32> &lut, const std::vector<quint32> &steps, QImage &picture);

// Both stages with caches for one cell: renders again only what changed.
class CellRenderer
{
public:
    const QImage &Render(const std::shared_ptr<const DecodedImage> &image, const DisplayGeometry &geometry,
                         QSize cell, Sampling sampling, const WindowParameters &window);

    // Lets the image go and forgets what was drawn, keeping the buffers for
    // the next image drawn with this renderer.
    void Release();

    const CodeRaster &raster() const { return m_raster; }
    int geometryPasses() const { return m_geometryPasses; }
    int windowPasses() const { return m_windowPasses; }
    size_t memoryBytes() const;

private:
    struct GeometryKey
    {
        const DecodedImage *image = nullptr;
        int columns = 0, rows = 0, flip = 0, rotation = 0;
        double zoom = 0, scrollX = 0, scrollY = 0;
        QSize cell;
        bool operator==(const GeometryKey &) const = default;
    };

    std::shared_ptr<const DecodedImage> m_image;   // keeps the codes' source alive
    GeometryKey m_geometryKey;
    Sampling m_sampling = Sampling::Nearest;
    bool m_haveRaster = false;
    CodeRaster m_raster;
    WindowParameters m_window;
    const DecodedImage *m_lutImage = nullptr;
    bool m_haveLut = false;
    std::vector<quint32> m_lut;
    std::vector<quint32> m_steps;
    QImage m_picture;
    bool m_pictureCurrent = false;
    int m_geometryPasses = 0;
    int m_windowPasses = 0;
};

} // namespace viewer
