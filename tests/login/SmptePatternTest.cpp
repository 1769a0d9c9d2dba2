// The generated display test pattern res/smpte.dcm: a valid secondary-capture
// image of the 5 MP display size whose patches hold what the daily check
// asks the user to look at.
#include <SmptePattern.h>

#include <DicomUid.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QString>

#include <gtest/gtest.h>

namespace {

class SmptePatternFile : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The file is loaded once for the whole suite. `pixels` points into its dataset, so it is
        // valid only until TearDownTestSuite deletes `file`.
        file = new DcmFileFormat;
        ASSERT_TRUE(file->loadFile(QARVEL_SMPTE_FILE).good()) << QARVEL_SMPTE_FILE;
        const Uint16 *data = nullptr;
        unsigned long count = 0;
        ASSERT_TRUE(file->getDataset()->findAndGetUint16Array(DCM_PixelData, data, &count).good());
        pixels = data;
        pixelCount = count;
    }
    static void TearDownTestSuite()
    {
        delete file;
        file = nullptr;
    }
    // The status is ignored, so a missing tag reads as an empty string here and as 0 in `number`.
    static QString text(const DcmTagKey &tag)
    {
        OFString value;
        file->getDataset()->findAndGetOFString(tag, value);
        return QString::fromLatin1(value.c_str());
    }
    static Uint16 number(const DcmTagKey &tag)
    {
        Uint16 value = 0;
        file->getDataset()->findAndGetUint16(tag, value);
        return value;
    }
    // Pixels are row-major with the layout's width and no bounds check. For example, (700, 180)
    // reads index 180 * 2048 + 700 = 369340.
    static Uint16 at(int x, int y) { return pixels[static_cast<size_t>(y) * layout.width + x]; }
    // Every pixel of the patch, but a margin of `inset`, has the level.
    static bool uniform(const smpte::Patch &patch, int inset = 0)
    {
        // The ranges are half-open: a patch at x = 10 with width 4 and inset 1 checks x = 11 and x
        // = 12 only.
        for (int y = patch.y + inset; y < patch.y + patch.height - inset; ++y)
            for (int x = patch.x + inset; x < patch.x + patch.width - inset; ++x)
                if (at(x, y) != patch.level)
                    return false;
        return true;
    }

    static inline DcmFileFormat *file = nullptr;
    static inline const Uint16 *pixels = nullptr;
    static inline unsigned long pixelCount = 0;
    // The layout is rebuilt from the same defaults, and the file's pixels are checked against it
    // rather than against fixed coordinates.
    static inline const smpte::Layout layout =
        smpte::MakeLayout(smpte::DefaultWidth, smpte::DefaultHeight, smpte::DefaultBitsStored);
};

TEST_F(SmptePatternFile, IsAMonochromeSecondaryCaptureImageOfTheDisplaySize)
{
    EXPECT_EQ(text(DCM_SOPClassUID), QStringLiteral(UID_SecondaryCaptureImageStorage));
    for (const DcmTagKey &tag : {DCM_SOPInstanceUID, DCM_StudyInstanceUID, DCM_SeriesInstanceUID})
        EXPECT_TRUE(IsValidDicomUid(text(tag))) << tag.toString().c_str();
    EXPECT_EQ(text(DCM_PhotometricInterpretation), QStringLiteral("MONOCHROME2"));
    EXPECT_EQ(number(DCM_Columns), 2048);
    EXPECT_EQ(number(DCM_Rows), 2560);
    EXPECT_EQ(number(DCM_BitsStored), 12);
    EXPECT_EQ(number(DCM_BitsAllocated), 16);
    EXPECT_EQ(pixelCount, 2048ul * 2560ul);
}

TEST_F(SmptePatternFile, GreyStepsRunFromBlackToWhiteInTenPercentSteps)
{
    ASSERT_EQ(layout.greySteps.size(), 11u);
    for (size_t k = 0; k < layout.greySteps.size(); ++k) {
        const smpte::Patch &step = layout.greySteps[k];
        // lround rounds halves away from zero. Step 5 is 2047.5, which gives 2048, and step 1 is
        // 409.5, which gives 410.
        EXPECT_EQ(step.level, static_cast<Uint16>(std::lround(4095.0 * static_cast<double>(k) / 10)));
        EXPECT_TRUE(uniform(step)) << k * 10 << " %";
    }
}

TEST_F(SmptePatternFile, FivePercentSitsOnBlackAndNinetyFiveOnWhite)
{
    // 4095 * 0.05 = 204.75, which rounds to 205; 4095 * 0.95 = 3890.25, which rounds to 3890.
    EXPECT_EQ(layout.fivePercent.level, 205);
    EXPECT_EQ(layout.ninetyFivePercent.level, 3890);
    EXPECT_TRUE(uniform(layout.fivePercent));
    EXPECT_TRUE(uniform(layout.ninetyFivePercent));
    // The surroundings: a ring of the square around each small patch.
    const smpte::Patch &black = layout.blackSquare;
    const smpte::Patch &white = layout.whiteSquare;
    EXPECT_EQ(at(black.x + 2, black.y + black.height / 2), 0);
    // One pixel left of the 5 % patch is still the black square, and one pixel past the 95 %
    // patch's right edge is still white.
    EXPECT_EQ(at(layout.fivePercent.x - 1, layout.fivePercent.y), 0);
    EXPECT_EQ(at(white.x + white.width - 3, white.y + 2), 4095);
    EXPECT_EQ(at(layout.ninetyFivePercent.x + layout.ninetyFivePercent.width, layout.ninetyFivePercent.y), 4095);
    EXPECT_LT(black.x + black.width, white.x) << "the two squares stand apart";
}

TEST_F(SmptePatternFile, ResolutionBarsAlternateAtOneAndTwoPixels)
{
    ASSERT_EQ(layout.resolution.size(), 5u);
    for (const smpte::ResolutionPatch &patch : layout.resolution) {
        // Each quadrant is half the patch wide. Index i runs across one quadrant: odd i is white
        // for one-pixel lines, and (i / 2) % 2 makes pairs, so i = 0 and 1 are black and i = 2 and
        // 3 are white.
        const int half = patch.size / 2;
        for (int i = 0; i < half; ++i) {
            // Top left: one-pixel lines across; top right: down.
            EXPECT_EQ(at(patch.x + 5, patch.y + i), i % 2 ? 4095 : 0);
            EXPECT_EQ(at(patch.x + half + i, patch.y + 7), i % 2 ? 4095 : 0);
            // Bottom: two-pixel lines, across and down.
            EXPECT_EQ(at(patch.x + 3, patch.y + half + i), (i / 2) % 2 ? 4095 : 0);
            EXPECT_EQ(at(patch.x + half + i, patch.y + half + 9), (i / 2) % 2 ? 4095 : 0);
        }
    }
    // Centre and all four corners.
    const auto &r = layout.resolution;
    // r[0] is centred within one pixel, r[1] lies in the left quarter and r[4] in the lower-right
    // quarter.
    EXPECT_LT(r[1].x + r[1].size, layout.width / 4);
    EXPECT_GT(r[4].x, layout.width * 3 / 4);
    EXPECT_GT(r[4].y, layout.height * 3 / 4);
    EXPECT_LT(std::abs(r[0].x + r[0].size / 2 - layout.width / 2), 2);
}

TEST_F(SmptePatternFile, HasABorderAndAMidGreyField)
{
    // Rows 0 and 2559 are the first and last of the 2560 rows, and column 0 is the left edge.
    for (int x : {0, 1, 2, 1000, 2045, 2047}) {
        EXPECT_EQ(at(x, 0), 4095);
        EXPECT_EQ(at(x, 2559), 4095);
    }
    for (int y : {0, 2, 1300, 2557})
        EXPECT_EQ(at(0, y), 4095);
    // (700, 180) lies in no patch, so it shows the background level 2048.
    EXPECT_EQ(at(700, 180), 2048) << "background";
}

} // namespace
