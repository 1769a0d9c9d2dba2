/*
 * Reads one overlay plane of a DICOM data set into a packed bit array, and paints the set bits of
 * any number of planes over a display cell. ReadOverlayPlane fills an OverlayPlane from its
 * group's rows, columns, origin and data. RenderOverlays then maps each cell pixel back to an
 * image pixel through the geometry and asks each plane's at() for that pixel's bit.
 */
#include "OverlayPlane.h"

#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dctag.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace viewer {

std::optional<OverlayPlane> ReadOverlayPlane(DcmItem *item, int index)
{
    // Only overlays 0 to 15 have groups; without overlay data there is no plane, whatever the
    // other attributes hold.
    if (!item || index < 0 || index > 15)
        return std::nullopt;
    const Uint16 group = OverlayGroupOf(index);
    DcmElement *data = nullptr;
    if (item->findAndGetElement(DcmTagKey(group, 0x3000), data).bad() || !data)
        return std::nullopt;
    OverlayPlane plane;
    Uint16 value = 0;
    if (item->findAndGetUint16(DcmTagKey(group, 0x0010), value).good())
        plane.rows = value;
    if (item->findAndGetUint16(DcmTagKey(group, 0x0011), value).good())
        plane.columns = value;
    Sint16 origin = 1;
    if (item->findAndGetSint16(DcmTagKey(group, 0x0050), origin, 0).good())
        plane.originRow = origin;
    if (item->findAndGetSint16(DcmTagKey(group, 0x0050), origin, 1).good())
        plane.originColumn = origin;
    if (plane.rows <= 0 || plane.columns <= 0)
        return std::nullopt;

    // Bits are rounded up to whole bytes: 3 x 3 pixels is 9 bits, so 2 bytes.
    const size_t bytes = (size_t(plane.rows) * size_t(plane.columns) + 7) / 8;
    Uint8 *asBytes = nullptr;
    Uint16 *asWords = nullptr;
    const size_t length = data->getLength();
    // Zeroed first, so data shorter than rows x columns leaves the missing pixels unset.
    plane.bits.assign(bytes, 0);
    if (data->getUint8Array(asBytes).good() && asBytes)
        std::memcpy(plane.bits.data(), asBytes, std::min(bytes, length));
    else if (data->getUint16Array(asWords).good() && asWords)
        // OW in memory is in the machine's order; the bits run through the
        // little-endian byte stream.
        for (size_t i = 0; i < std::min(bytes, length); ++i)
            plane.bits[i] = Uint8(asWords[i / 2] >> ((i % 2) * 8));
    else
        return std::nullopt;
    return plane;
}

QImage RenderOverlays(const std::vector<const OverlayPlane *> &planes, const DisplayGeometry &g, QSize cell)
{
    QImage layer(cell, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    if (planes.empty())
        return layer;
    for (int y = 0; y < cell.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(layer.scanLine(y));
        for (int x = 0; x < cell.width(); ++x) {
            // Each cell pixel is sampled at its centre, (x + 0.5, y + 0.5), and floored to the
            // image pixel that centre falls in.
            const QPointF p = g.cellToImage(QPointF(x + 0.5, y + 0.5));
            const int column = int(std::floor(p.x()));
            const int row = int(std::floor(p.y()));
            if (column < 0 || row < 0 || column >= g.columns() || row >= g.rows())
                continue;
            for (const OverlayPlane *plane : planes) {
                // The origin is 1-based: with originColumn 10, image column 9 is plane column 0.
                // The first plane with its bit set turns the pixel opaque white.
                if (plane->at(column - (plane->originColumn - 1), row - (plane->originRow - 1))) {
                    line[x] = 0xFFFFFFFFu;
                    break;
                }
            }
        }
    }
    return layer;
}

} // namespace viewer
