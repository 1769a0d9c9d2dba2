// The default display of an image, in the viewer exactly as in the
// registrar's preview: the file's first window, else its first VOI lookup
// table, else the range of its pixel values; inverting it, also before the
// pixels are decoded. Every expected grey is worked out here from the DICOM
// functions, not by the code under test.

#include "DicomData.h"
#include "DicomRender.h"
#include "TestImages.h"
#include "ViewerImage.h"
#include "VoiTransform.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

using testimages::Spec;

namespace {

constexpr int kColumns = 40;
constexpr int kRows = 10;

// Stored values 0 .. 3999 spread over the picture, a few below and above
// the lookup table's input range.
Spec twelveBitRamp()
{
    Spec spec;
    spec.columns = kColumns;
    spec.rows = kRows;
    for (int i = 0; i < kColumns * kRows; ++i)
        spec.values.push_back((i * 997) % 4000);
    return spec;
}

// A table of 1024 entries from value 1000, 12 bits, bending upwards.
void addLookupTable(Spec &spec)
{
    spec.voiLutFirst = 1000;
    spec.voiLutBits = 12;
    for (int i = 0; i < 1024; ++i)
        spec.voiLut.push_back(int(std::lround(4095.0 * std::pow(i / 1023.0, 2.0))));
}

int lutGrey(const Spec &spec, int value)
{
    const int index = std::clamp(value - spec.voiLutFirst, 0, int(spec.voiLut.size()) - 1);
    return int(std::floor(spec.voiLut[size_t(index)] * 255.0 / 4095.0 + 0.5));
}

int windowGrey(double centre, double width, double value)
{
    double share = (value - (centre - 0.5)) / (width - 1.0) + 0.5;
    share = std::clamp(share, 0.0, 1.0);
    return int(std::floor(share * 255.0 + 0.5));
}

struct DisplayCase
{
    const char *name;
    bool window;              // the file has a window (centre 2000, width 1001)
    bool lut;                 // the file has a VOI lookup table
    const char *photometric;
    std::function<int(const Spec &, int)> grey;   // of a stored value, before MONOCHROME1
};

const DisplayCase kCases[] = {
    {"LookupTable", false, true, "MONOCHROME2", lutGrey},
    {"LookupTableMonochrome1", false, true, "MONOCHROME1", lutGrey},
    {"WindowBeforeLookupTable", true, true, "MONOCHROME2",
     [](const Spec &, int value) { return windowGrey(2000, 1001, value); }},
    {"PixelRange", false, false, "MONOCHROME2",
     [](const Spec &spec, int value) {
         const auto [lo, hi] = std::minmax_element(spec.values.begin(), spec.values.end());
         return windowGrey((*lo + *hi + 1) / 2.0, *hi - *lo + 1, value);
     }},
};

class DefaultDisplayTest : public ::testing::TestWithParam<DisplayCase>
{
protected:
    QTemporaryDir m_dir;
};

int greyAt(const QImage &picture, int x, int y)
{
    return qGray(picture.pixel(x, y));
}

TEST_P(DefaultDisplayTest, ViewerAndPreviewShowTheSameDefault)
{
    const DisplayCase &c = GetParam();
    Spec spec = twelveBitRamp();
    spec.photometric = QLatin1String(c.photometric);
    if (c.lut)
        addLookupTable(spec);
    if (c.window) {
        spec.window = true;
        spec.windowCentre = 2000;
        spec.windowWidth = 1001;
    }
    const QString file = m_dir.filePath(QStringLiteral("image.dcm"));
    testimages::Write(spec, file);
    const bool monochrome1 = spec.photometric == QLatin1String("MONOCHROME1");

    const auto image = viewer::ViewerImage::Read(file);
    ASSERT_TRUE(image->WaitForPixels());
    const QImage shown = image->RenderScaled(1.0);
    const QImage preview = dicom::RenderRegion(dicom::ReadDicomImage(file), 0, 0, kColumns, kRows, 1.0f);
    ASSERT_EQ(shown.size(), QSize(kColumns, kRows));
    ASSERT_EQ(preview.size(), QSize(kColumns, kRows));

    // Inverted by the reader (the sign of the width): every grey is 255 minus
    // the plain one; a window of the reader's own replaces the default.
    image->SetWindowWidth(-image->WindowWidth());
    const QImage inverted = image->RenderScaled(1.0);
    image->SetWindow(2500, 200);
    const QImage windowed = image->RenderScaled(1.0);

    for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kColumns; ++x) {
            const int value = spec.values[size_t(y * kColumns + x)];
            int expected = c.grey(spec, value);
            if (monochrome1)
                expected = 255 - expected;
            ASSERT_EQ(greyAt(shown, x, y), expected) << "viewer at " << x << "," << y << " value " << value;
            ASSERT_EQ(greyAt(preview, x, y), expected) << "preview at " << x << "," << y << " value " << value;
            ASSERT_EQ(greyAt(inverted, x, y), 255 - expected) << "inverted at " << x << "," << y;
            const int own = windowGrey(2500, 200, value);
            ASSERT_EQ(greyAt(windowed, x, y), monochrome1 ? 255 - own : own) << "windowed at " << x << "," << y;
        }
    }

    // Back to the default.
    image->ResetDisplayValues();
    EXPECT_EQ(image->RenderScaled(1.0), shown);
}

INSTANTIATE_TEST_SUITE_P(Files, DefaultDisplayTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisplayCase> &info) { return std::string(info.param.name); });

// A preview made smaller averages first and looks the mean up in the table,
// as the viewer does; between two entries the table is a straight line.
TEST(DefaultDisplay, ShrunkPreviewLooksTheMeanUpInTheTable)
{
    QTemporaryDir dir;
    Spec spec;
    spec.columns = 4;
    spec.rows = 2;
    spec.values = {1100, 1101, 1500, 1600, 1100, 1102, 1700, 1800};
    addLookupTable(spec);
    const QString file = dir.filePath(QStringLiteral("small.dcm"));
    testimages::Write(spec, file);
    const QImage preview = dicom::RenderRegion(dicom::ReadDicomImage(file), 0, 0, 2, 1, 0.5f);
    auto entry = [&](double value) {
        const double position = value - spec.voiLutFirst;
        const int i = int(std::floor(position));
        const double t = position - i;
        return (spec.voiLut[size_t(i)] * (1.0 - t) + spec.voiLut[size_t(i + 1)] * t) / 4095.0;
    };
    const int left = int(std::floor(entry((1100 + 1101 + 1100 + 1102) / 4.0) * 255.0 + 0.5));
    const int right = int(std::floor(entry((1500 + 1600 + 1700 + 1800) / 4.0) * 255.0 + 0.5));
    EXPECT_EQ(qGray(preview.pixel(0, 0)), left);
    EXPECT_EQ(qGray(preview.pixel(1, 0)), right);

    const auto image = viewer::ViewerImage::Read(file);
    ASSERT_TRUE(image->WaitForPixels());
    const QImage shown = image->RenderScaled(0.5);
    EXPECT_EQ(qGray(shown.pixel(0, 0)), left);
    EXPECT_EQ(qGray(shown.pixel(1, 0)), right);
}

// An image without a window, inverted (by the reader or a protocol's view
// port) while its pixels are still being decoded, shows its pixel range
// inverted once they arrive, not the window of the whole stored range.
TEST(DefaultDisplay, InvertedBeforeDecodingShowsThePixelRangeInverted)
{
    QTemporaryDir dir;
    Spec spec = twelveBitRamp();
    for (int &value : spec.values)
        value = 1000 + value / 8;   // 1000 .. 1499 of 4096
    const QString file = dir.filePath(QStringLiteral("pending.dcm"));
    testimages::Write(spec, file);

    const auto image = viewer::ViewerImage::Read(file);
    ASSERT_EQ(image->State(), viewer::ViewerImage::PixelState::Pending);
    image->SetWindowWidth(-image->WindowWidth());
    ASSERT_TRUE(image->WaitForPixels());

    const auto [lo, hi] = std::minmax_element(spec.values.begin(), spec.values.end());
    EXPECT_EQ(image->WindowWidth(), -(*hi - *lo + 1));
    EXPECT_EQ(image->WindowLevel(), (*lo + *hi + 1) / 2.0);
    const QImage shown = image->RenderScaled(1.0);
    for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < kColumns; ++x)
            ASSERT_EQ(qGray(shown.pixel(x, y)),
                      255 - windowGrey((*lo + *hi + 1) / 2.0, *hi - *lo + 1, spec.values[size_t(y * kColumns + x)]))
                << x << "," << y;

    // A window of the reader's own, set before the pixels, stays.
    const QString other = dir.filePath(QStringLiteral("chosen.dcm"));
    testimages::Write(spec, other);
    const auto chosen = viewer::ViewerImage::Read(other);
    chosen->SetWindow(1200, 300);
    ASSERT_TRUE(chosen->WaitForPixels());
    EXPECT_EQ(chosen->WindowLevel(), 1200);
    EXPECT_EQ(chosen->WindowWidth(), 300);
}

// The table of a VOI LUT item as files carry it: 0 entries meaning 65536,
// eight-bit entries packed two to a word, a descriptor that understates its
// bits, a signed first value, and tables too short to use.
TEST(VoiLookupTable, ReadsTheTablesFilesCarry)
{
    struct Case
    {
        const char *name;
        std::vector<Uint16> descriptor;
        std::vector<Uint16> data;
        bool signedInput;
        std::vector<std::pair<double, double>> fractions;   // value, expected share (empty: no table)
    };
    std::vector<Uint16> full(65536);
    for (size_t i = 0; i < full.size(); ++i)
        full[i] = Uint16(i);
    const Case cases[] = {
        {"three 8-bit entries", {3, 10, 8}, {0, 51, 255}, false, {{9, 0.0}, {11, 0.2}, {11.5, 0.6}, {20, 1.0}}},
        {"packed 8-bit entries", {4, 0, 8}, {0x3300, 0xFFCC}, false, {{0, 0.0}, {1, 0.2}, {2, 0.8}, {3, 1.0}}},
        {"65536 entries", {0, 0, 16}, full, false, {{0, 0.0}, {32767.5, 32767.5 / 65535.0}, {70000, 1.0}}},
        {"understated bits", {2, 0, 12}, {0, 65535}, false, {{0, 0.0}, {0.5, 0.5}, {1, 1.0}}},
        {"signed first value", {2, Uint16(-100), 16}, {0, 65535}, true, {{-101, 0.0}, {-99, 1.0}}},
        {"too short", {4, 0, 16}, {1, 2}, false, {}},
        {"no descriptor", {}, {1, 2}, false, {}},
    };
    for (const Case &c : cases) {
        DcmItem item;
        if (!c.descriptor.empty()) {
            item.putAndInsertUint16(DCM_LUTDescriptor, c.descriptor[0]);
            DcmElement *element = nullptr;
            ASSERT_TRUE(item.findAndGetElement(DCM_LUTDescriptor, element).good());
            for (unsigned long i = 1; i < c.descriptor.size(); ++i)
                element->putUint16(c.descriptor[i], i);
        }
        item.putAndInsertUint16Array(DCM_LUTData, c.data.data(), c.data.size());
        const auto lut = dicom::VoiLut::Read(&item, c.signedInput);
        ASSERT_EQ(lut.has_value(), !c.fractions.empty()) << c.name;
        for (const auto &[value, share] : c.fractions)
            EXPECT_NEAR(lut->Fraction(value), share, 1e-9) << c.name << " at " << value;
    }
}

} // namespace
