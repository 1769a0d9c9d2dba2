// Series previews of JPEG 2000 demo mammograms: made from the codestream's
// low resolution levels, they stay close to the previews of the
// uncompressed twins.

#include "DemoStudyPlan.h"
#include "DicomData.h"
#include "Jpeg2000Codestream.h"
#include "Jpeg2000Decoder.h"
#include "PreviewImage.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <tuple>

using fixtures::Compression;
using fixtures::DicomFixtureBuilder;

namespace {

// Tests that JPEG 2000 series previews are built from a low resolution level of the codestream and
// still match the previews of uncompressed twins. A table of sizes checks the level chosen by
// ReductionFor. A demo study of four images, written in parallel as plain and compressed files,
// checks the reduced decode and compares 77 x 100 previews at under two grey levels of mean
// difference. Single pictures with other bit depths, signedness, photometric interpretations and
// no window check the other branches of the reduced path.
struct LevelCase
{
    // Image size, the number of levels coded, the size a preview needs, and the reduction
    // expected; each reduction step halves both sides, so 2560 x 3328 at reduction 5 is 80 x 104.
    int columns, rows, levels, needColumns, needRows, reduction;
};

// The smallest level that still has the needed cells, clamped to the levels
// the codestream has.
const LevelCase kLevelCases[] = {
    {2560, 3328, 6, 77, 100, 5},    // a full-size mammogram's preview
    {3328, 4096, 6, 81, 100, 5},
    {2560, 3328, 4, 77, 100, 3},    // fewer levels coded than would do
    {2560, 3328, 6, 2560, 3328, 0}, // full size wanted
    {256, 320, 6, 77, 100, 1},
    {200, 100, 6, 100, 50, 1},
    {199, 100, 6, 100, 50, 0},      // 99 whole cells are too few
    {1, 1, 6, 1, 1, 0},
};

TEST(Jpeg2000Reduction, TheSmallestLevelWithTheNeededSamples)
{
    // The streamed values name the failing row, since every case shares one assertion.
    for (const LevelCase &c : kLevelCases)
        EXPECT_EQ(dicom::ReductionFor(c.columns, c.rows, c.levels, c.needColumns, c.needRows), c.reduction)
            << c.columns << "x" << c.rows << " levels " << c.levels << " need " << c.needColumns << "x" << c.needRows;
}

struct Twin
{
    DicomFixtureBuilder plain;
    DicomFixtureBuilder compressed;
};

// Run once for each compression named in the Demo instantiation at the end.
class PreviewTwins : public ::testing::TestWithParam<Compression>
{
};

// One demo study (RCC, LCC, RMLO, LMLO at 2560 x 3328) in each form.
TEST_P(PreviewTwins, PreviewsAreWithinTwoGreyLevelsOfTheUncompressedOnes)
{
    // Initialised before any file is written or read.
    dicom::InitialiseDicomToolkit();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DemoOptions options;
    options.patients = 1;
    options.seed = 3;
    const DemoPlan plan = MakeDemoPlan(options);
    ASSERT_GE(plan.images.size(), 4u);
    // Sized before the threads start, so each thread fills only its own slot and no vector
    // reallocates while they run.
    std::vector<QString> plainPaths(4), compressedPaths(4);
    std::vector<std::thread> writers;
    for (size_t i = 0; i < 4; ++i)
        writers.emplace_back([&, i] {
            plainPaths[i] = dir.filePath(QStringLiteral("plain%1.dcm").arg(i));
            compressedPaths[i] = dir.filePath(QStringLiteral("j2k%1.dcm").arg(i));
            plan.images[i].write(plainPaths[i]);
            DicomFixtureBuilder(plan.images[i]).compression(GetParam()).write(compressedPaths[i]);
        });
    // All four pairs of files must exist before the loop below reads them.
    for (std::thread &writer : writers)
        writer.join();

    // Worst mean and largest single difference over all four images, for the summary printed at
    // the end.
    double worstMean = 0.0;
    int largest = 0;
    for (size_t i = 0; i < 4; ++i) {
        const dicom::DicomImage plain = dicom::ReadDicomImage(plainPaths[i]);
        const dicom::DicomImage compressed = dicom::ReadDicomImage(compressedPaths[i]);

        // A 77 x 100 preview could come from the level of 80 x 104 samples;
        // it is made from the next finer one, not from a full decode.
        for (const auto &[need, reduction, size] :
             {std::tuple{QSize(77, 100), 5, QSize(80, 104)}, std::tuple{QSize(154, 200), 4, QSize(160, 208)}}) {
            const std::optional<dicom::ReducedGreyFrame> reduced =
                dicom::DecodeJpeg2000Reduced(compressed.item(), 0, need.width(), need.height());
            ASSERT_TRUE(reduced);
            EXPECT_EQ(reduced->reduction, reduction);
            EXPECT_EQ(QSize(reduced->columns, reduced->rows), size);
        }

        const QImage expected = RenderPreview(plain);
        const QImage preview = RenderPreview(compressed);
        ASSERT_EQ(preview.size(), expected.size());
        // The uncompressed preview fixes the expected size, and both must be exactly the 77 x 100
        // a full-size mammogram gets.
        ASSERT_EQ(preview.size(), QSize(77, 100));
        double sum = 0.0;
        for (int y = 0; y < preview.height(); ++y)
            for (int x = 0; x < preview.width(); ++x) {
                // Both operands are promoted to int before subtracting, so the absolute value is
                // taken on signed numbers.
                const int difference = std::abs(preview.constScanLine(y)[x] - expected.constScanLine(y)[x]);
                sum += difference;
                largest = std::max(largest, difference);
            }
        // Mean over the 7700 preview pixels of this image.
        const double mean = sum / (preview.width() * preview.height());
        worstMean = std::max(worstMean, mean);
        EXPECT_LT(mean, 2.0) << "image " << i;
    }
    std::printf("JPEG 2000 previews against the uncompressed twins' previews: mean difference at most %.2f, "
                "largest %d grey levels\n",
                worstMean, largest);
    ::testing::Test::RecordProperty("worstMeanGreyDifference", QString::number(worstMean, 'f', 2).toStdString());
    ::testing::Test::RecordProperty("largestGreyDifference", largest);
}

struct PictureCase
{
    const char *name;
    int bitsAllocated;
    int bitsStored;
    bool isSigned;
    fixtures::Photometric photometric;
    bool window;
};

// Other pictures take other branches of the reduced path: signed values, 8
// bits, 16 stored bits, MONOCHROME1, the pixel range instead of a window.
const PictureCase kPictureCases[] = {
    {"Signed12", 16, 12, true, fixtures::Photometric::Monochrome2, true},
    {"Unsigned16", 16, 16, false, fixtures::Photometric::Monochrome2, true},
    {"EightBit", 8, 8, false, fixtures::Photometric::Monochrome2, true},
    {"Monochrome1", 16, 12, false, fixtures::Photometric::Monochrome1, true},
    {"PixelRange", 16, 14, false, fixtures::Photometric::Monochrome2, false},
};

class PreviewPictures : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P(PreviewPictures, AreCloseToTheUncompressedTwinsPreviews)
{
    // A copy, since the builder calls below only read its fields.
    const PictureCase c = GetParam();
    dicom::InitialiseDicomToolkit();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DicomFixtureBuilder builder;
    // 1024 x 1280 halved twice is 256 x 320, the smallest level holding the 160 x 200 asked for
    // below; one more halving gives 128 x 160, too few rows.
    builder.size(1024, 1280)
        .bitsAllocated(c.bitsAllocated)
        .bitsStored(c.bitsStored)
        .signedPixels(c.isSigned)
        .photometric(c.photometric)
        .view(QStringLiteral("L"), QStringLiteral("MLO"))
        .seed(11);
    if (!c.window)
        builder.noWindow();
    const QString plainPath = dir.filePath(QStringLiteral("plain.dcm"));
    const QString compressedPath = dir.filePath(QStringLiteral("j2k.dcm"));
    builder.write(plainPath);
    // A copy of the configured builder, so both files carry the same generated pixels and differ
    // only in compression.
    DicomFixtureBuilder(builder).compression(Compression::Jpeg2000Lossless).write(compressedPath);
    const dicom::DicomImage compressed = dicom::ReadDicomImage(compressedPath);
    const auto reduced = dicom::DecodeJpeg2000Reduced(compressed.item(), 0, 2 * 80, 2 * 100);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->reduction, 2);

    const QImage expected = RenderPreview(dicom::ReadDicomImage(plainPath));
    const QImage preview = RenderPreview(compressed);
    ASSERT_EQ(preview.size(), expected.size());
    double sum = 0.0;
    int brightest = 0, darkest = 255;
    for (int y = 0; y < preview.height(); ++y)
        for (int x = 0; x < preview.width(); ++x) {
            sum += std::abs(preview.constScanLine(y)[x] - expected.constScanLine(y)[x]);
            brightest = std::max<int>(brightest, preview.constScanLine(y)[x]);
            darkest = std::min<int>(darkest, preview.constScanLine(y)[x]);
        }
    // With a window the reduced path is allowed small differences; without one the preview must
    // match exactly.
    if (c.window)
        EXPECT_LT(sum / (preview.width() * preview.height()), 2.0);
    else
        EXPECT_EQ(preview, expected) << "the pixel range needs every pixel: decoded in full";
    // More than 60 grey levels between the brightest and darkest pixel shows the preview holds an
    // image rather than a flat fill.
    EXPECT_GT(brightest - darkest, 60) << "a picture, not a blank";
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Branches, PreviewPictures, ::testing::ValuesIn(kPictureCases),
                         [](const ::testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Demo, PreviewTwins, ::testing::Values(Compression::Jpeg2000Lossless, Compression::Jpeg2000Lossy),
                         [](const ::testing::TestParamInfo<Compression> &info) {
                             // Two test names, one for each compression in the list.
                             return std::string(info.param == Compression::Jpeg2000Lossless ? "Lossless" : "Lossy");
                         });

} // namespace
