// A full-size mammogram fitted into a screen: every screen pixel is the mean
// of the image area it covers, image pixels cut by its edges counting with
// the part covered, so a flat noisy patch shows the same noise in every row
// and column of the screen (no grid of noisier lines). The expected picture
// is worked out here from the footprints of the screen pixels.

#include "DecodedImage.h"
#include "ViewerImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kColumns = 3328;
constexpr int kRows = 4096;
constexpr int kBackground = 300;
constexpr int kPatchLeft = 400, kPatchTop = 800, kPatchSize = 2400;
constexpr double kCentre = 2000, kWidth = 801;

std::vector<quint16> mammogramWithNoisyPatch()
{
    std::vector<quint16> codes(size_t(kColumns) * kRows, kBackground);
    quint32 state = 20240601u;
    for (int y = kPatchTop; y < kPatchTop + kPatchSize; ++y)
        for (int x = kPatchLeft; x < kPatchLeft + kPatchSize; ++x) {
            state = state * 1664525u + 1013904223u;
            codes[size_t(y) * kColumns + x] = quint16(1800 + (state >> 16) % 401);   // 1800 .. 2200
        }
    return codes;
}

// Weights of the image pixels under the footprint [a, b) along one axis.
std::vector<std::pair<int, double>> weightsOf(double a, double b)
{
    std::vector<std::pair<int, double>> weights;
    for (int i = int(std::floor(a)); i < b; ++i) {
        const double part = std::min(b, i + 1.0) - std::max(a, double(i));
        if (part > 0)
            weights.emplace_back(i, part);
    }
    return weights;
}

double standardDeviation(const std::vector<int> &values)
{
    double mean = 0;
    for (int v : values)
        mean += v;
    mean /= double(values.size());
    double sum = 0;
    for (int v : values)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / double(values.size()));
}

TEST(AreaSampling, AFittedMammogramShowsEqualNoiseInEveryRowAndColumn)
{
    const std::vector<quint16> codes = mammogramWithNoisyPatch();
    viewer::DisplayAttributes attributes;
    attributes.photometric = QStringLiteral("MONOCHROME2");
    attributes.fileWindow = viewer::Window{kCentre, kWidth};
    const auto image = viewer::ViewerImage::FromPixels(
        viewer::DecodedImage::FromCodes(kColumns, kRows, codes, 0.0, 1.0, attributes));
    const QSize cell(1920, 2160);
    const QImage shown = image->RenderAsShown(cell, false);
    ASSERT_EQ(shown.size(), cell);

    // Fitted: the whole height, centred across.
    const double zoom = std::min(1920.0 / kColumns, 2160.0 / kRows);
    const double scrollX = -(cell.width() - kColumns * zoom) / 2.0;
    const double scrollY = -(cell.height() - kRows * zoom) / 2.0;
    auto screenOf = [&](double image, double scroll) { return image * zoom - scroll; };
    const int x0 = int(std::ceil(screenOf(kPatchLeft, scrollX))) + 1;
    const int x1 = int(std::floor(screenOf(kPatchLeft + kPatchSize, scrollX))) - 1;
    const int y0 = int(std::ceil(screenOf(kPatchTop, scrollY))) + 1;
    const int y1 = int(std::floor(screenOf(kPatchTop + kPatchSize, scrollY))) - 1;

    int exact = 0, total = 0, worst = 0;
    std::vector<std::vector<int>> rows(size_t(y1 - y0)), columns(size_t(x1 - x0));
    for (int y = y0; y < y1; ++y) {
        const auto wy = weightsOf((y + scrollY) / zoom, (y + 1 + scrollY) / zoom);
        for (int x = x0; x < x1; ++x) {
            const auto wx = weightsOf((x + scrollX) / zoom, (x + 1 + scrollX) / zoom);
            double sum = 0, area = 0;
            for (const auto &[row, a] : wy)
                for (const auto &[column, b] : wx) {
                    sum += a * b * codes[size_t(row) * kColumns + column];
                    area += a * b;
                }
            const double share = std::clamp((sum / area - (kCentre - 0.5)) / (kWidth - 1) + 0.5, 0.0, 1.0);
            const int expected = int(std::floor(share * 255 + 0.5));
            const int grey = qGray(shown.pixel(x, y));
            worst = std::max(worst, std::abs(grey - expected));
            exact += grey == expected;
            ++total;
            rows[size_t(y - y0)].push_back(grey);
            columns[size_t(x - x0)].push_back(grey);
        }
    }
    EXPECT_LE(worst, 1);
    EXPECT_GE(exact, total - total / 1000) << exact << " of " << total << " exact";

    // Rows whose footprints cut the image rows differently still average
    // about the same area: no row or column is markedly noisier than the
    // others (one that averaged half the area would be 1.41 times noisier).
    auto noisiest = [](const std::vector<std::vector<int>> &lines) {
        std::vector<double> deviations;
        for (const auto &line : lines)
            deviations.push_back(standardDeviation(line));
        std::sort(deviations.begin(), deviations.end());
        return deviations.back() / deviations[deviations.size() / 2];
    };
    EXPECT_LT(noisiest(rows), 1.2);
    EXPECT_LT(noisiest(columns), 1.2);
}

} // namespace
