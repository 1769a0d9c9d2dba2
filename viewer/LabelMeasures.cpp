/*
 * Measures labels drawn on an image. PixelSpacing supplies millimetres per row and column.
 * MeasureRegion uses it to scale area and walks the pixels whose centres fall inside a rectangle
 * or ellipse, collecting modality-value statistics. MeasureLength uses it to scale a line's column
 * and row extents.
 */
#include "LabelMeasures.h"

#include "ViewerImage.h"

#include <algorithm>
#include <cmath>

namespace viewer {

std::optional<std::pair<double, double>> PixelSpacing(const ViewerImage &image)
{
    // Pixel Spacing (0028,0030) is tried first, then Imager Pixel Spacing (0018,1164). A pair that
    // is missing, unparsable or not positive falls through to the next one.
    for (const quint16 element : {quint16(0x0030), quint16(0x1164)}) {
        const quint16 group = element == 0x0030 ? 0x0028 : 0x0018;
        if (!image.Data().item())
            return std::nullopt;
        const auto attribute = image.Data().Attribute(group, element);
        const auto row = attribute.ValueByIndex(1);
        const auto column = attribute.ValueByIndex(2);
        bool rowOk = false;
        bool columnOk = false;
        const double r = row ? row->trimmed().toDouble(&rowOk) : 0.0;
        const double c = column ? column->trimmed().toDouble(&columnOk) : 0.0;
        if (rowOk && columnOk && r > 0.0 && c > 0.0)
            return std::make_pair(r, c);
    }
    return std::nullopt;
}

QString SizeUnit(const ViewerImage &image)
{
    return PixelSpacing(image) ? QStringLiteral("mm") : QStringLiteral("px");
}

std::optional<RegionStatistics> MeasureRegion(const ViewerImage &image, const ViewerLabel &label)
{
    const int kind = label.LabelType();
    if ((kind != LabelKind::Ellipse && kind != LabelKind::Rectangle) || !label.ImageTied() || !image.Pixels())
        return std::nullopt;
    const auto &pixels = *image.Pixels();
    // A label drawn leftwards or upwards has a negative width or height; these lines turn it into
    // a box with positive size.
    const double left = std::min(label.Left(), label.Left() + label.Width());
    const double top = std::min(label.Top(), label.Top() + label.Height());
    const double width = std::abs(label.Width());
    const double height = std::abs(label.Height());
    const double cx = left + width / 2.0;
    const double cy = top + height / 2.0;

    RegionStatistics s;
    const auto spacing = PixelSpacing(image);
    s.unit = spacing ? QStringLiteral("mm") : QStringLiteral("px");
    const double cellArea = spacing ? spacing->first * spacing->second : 1.0;
    // For example, an ellipse of 10 by 4 pixels at 0.5 by 0.5 mm spacing gives π/4·40·0.25 ≈ 7.85
    // mm².
    s.area = (kind == LabelKind::Ellipse ? M_PI / 4.0 : 1.0) * width * height * cellArea;

    double sum = 0.0;
    double squares = 0.0;
    double shift = 0.0;
    // The scan box is clamped to the image. Pixels it takes in beyond the label are rejected by
    // the centre test.
    const int c0 = std::max(0, int(std::floor(left)));
    const int c1 = std::min(pixels.Columns() - 1, int(std::ceil(left + width)));
    const int r0 = std::max(0, int(std::floor(top)));
    const int r1 = std::min(pixels.Rows() - 1, int(std::ceil(top + height)));
    for (int r = r0; r <= r1; ++r) {
        for (int c = c0; c <= c1; ++c) {
            const double x = c + 0.5;
            const double y = r + 0.5;
            bool inside = x >= left && x <= left + width && y >= top && y <= top + height;
            if (inside && kind == LabelKind::Ellipse) {
                // The centre offset is normalised by the half-axes, so the ellipse becomes a unit
                // circle. A zero axis counts as 0.
                const double dx = width > 0.0 ? (x - cx) / (width / 2.0) : 0.0;
                const double dy = height > 0.0 ? (y - cy) / (height / 2.0) : 0.0;
                inside = dx * dx + dy * dy <= 1.0;
            }
            if (!inside)
                continue;
            const double v = pixels.ValueOfCode(pixels.Code(c, r));
            if (s.pixelCount == 0) {
                s.minimum = v;
                s.maximum = v;
                shift = v;
            }
            s.minimum = std::min(s.minimum, v);
            s.maximum = std::max(s.maximum, v);
            // Sums about the first value keep the deviation exact for bright,
            // even regions (large values, small spread).
            sum += v - shift;
            squares += (v - shift) * (v - shift);
            ++s.pixelCount;
        }
    }
    if (s.pixelCount > 0) {
        const double meanOffset = sum / s.pixelCount;
        s.mean = shift + meanOffset;
        // This is the population variance E[(v−s)²] − (E[v−s])². For values 1000 and 1002: shift
        // 1000, sum 2, squares 4, offset 1, variance 1, mean 1001. The max keeps rounding from
        // giving a negative value. With no pixels inside, everything but the area stays 0.
        s.standardDeviation = std::sqrt(std::max(0.0, squares / s.pixelCount - meanOffset * meanOffset));
    }
    return s;
}

std::optional<double> MeasureLength(const ViewerImage &image, const ViewerLabel &label)
{
    const int kind = label.LabelType();
    if ((kind != LabelKind::Line && kind != LabelKind::Arrow) || !label.ImageTied())
        return std::nullopt;
    const auto spacing = PixelSpacing(image);
    // Width runs along columns, so it takes the column spacing. For example, 30 by 40 pixels at
    // 0.5 mm is hypot(15, 20) = 25 mm. Decoded pixels are not needed here.
    const double dx = label.Width() * (spacing ? spacing->second : 1.0);
    const double dy = label.Height() * (spacing ? spacing->first : 1.0);
    return std::hypot(dx, dy);
}

} // namespace viewer
