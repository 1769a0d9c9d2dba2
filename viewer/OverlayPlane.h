#pragma once

// Overlay planes kept in the attributes: overlay i (0 to 15) lies in group
// 0x6000 + 2i, with its bits in (60xx,3000), one bit per pixel, the first
// pixel in the lowest bit, placed on the image at its 1-based origin.

#include "DisplayGeometry.h"

#include <QImage>

#include <optional>
#include <vector>

class DcmItem;

namespace viewer {

struct OverlayPlane
{
    int rows = 0;
    int columns = 0;
    int originRow = 1;      // image row of the plane's first row, 1-based
    int originColumn = 1;
    std::vector<quint8> bits;

    bool at(int column, int row) const
    {
        if (column < 0 || row < 0 || column >= columns || row >= rows)
            return false;
        const size_t i = size_t(row) * size_t(columns) + size_t(column);
        return (i >> 3) < bits.size() && ((bits[i >> 3] >> (i & 7)) & 1);
    }
};

constexpr quint16 OverlayGroupOf(int index) { return quint16(0x6000 + 2 * index); }

// The plane of overlay `index`, nullopt when the attributes hold no overlay data there.
std::optional<OverlayPlane> ReadOverlayPlane(DcmItem *item, int index);

// A transparent cell-sized picture with the set bits of `planes` in white,
// the image shown with `geometry`.
QImage RenderOverlays(const std::vector<const OverlayPlane *> &planes, const DisplayGeometry &geometry, QSize cell);

} // namespace viewer
