// Text colours that stand out from their background, without a screen.
#include <ReadableColour.h>

#include <gtest/gtest.h>

namespace {

// The ratio is symmetric. Grey 118 on white gives about 4.54, just above the 4.5 that the cases
// below require.
TEST(ContrastRatio, RunsFromOneForEqualColoursToTwentyOneForBlackOnWhite)
{
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::black, Qt::black), 1.0);
    EXPECT_NEAR(ContrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_DOUBLE_EQ(ContrastRatio(Qt::white, Qt::black), ContrastRatio(Qt::black, Qt::white));
    EXPECT_NEAR(ContrastRatio(QColor(118, 118, 118), Qt::white), 4.54, 0.01);
}

struct TextCase {
    const char *name;
    QColor background, preferred, expected;
};

class ReadableText : public ::testing::TestWithParam<TextCase>
{
};

// Every case must also reach at least 4.5 against its own background, whichever colour is
// returned.
TEST_P(ReadableText, KeepsThePreferredColourOnlyWhereItCanBeRead)
{
    const TextCase &c = GetParam();
    const QColor got = ReadableTextColour(c.background, c.preferred);
    EXPECT_EQ(got, c.expected) << got.name().toStdString();
    EXPECT_GE(ContrastRatio(got, c.background), 4.5);
}

// A readable preferred colour, such as yellow on black, is kept. Otherwise the cases expect white
// on dark backgrounds and black on light ones, and on mid grey black wins. Each case's name
// becomes the test name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadableText,
    ::testing::Values(TextCase{"BlackOnBlackBecomesWhite", Qt::black, Qt::black, Qt::white},
                      TextCase{"DarkGreyOnBlackBecomesWhite", Qt::black, QColor(60, 60, 60), Qt::white},
                      TextCase{"BlackOnButtonFaceStays", QColor(239, 239, 239), Qt::black, Qt::black},
                      TextCase{"WhiteOnLightGreyBecomesBlack", QColor(220, 220, 220), Qt::white, Qt::black},
                      TextCase{"YellowOnBlackStays", Qt::black, QColor(255, 220, 0), QColor(255, 220, 0)},
                      TextCase{"MidGreyTakesTheBetterOfTheTwo", QColor(128, 128, 128), QColor(120, 120, 120),
                               Qt::black}),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

} // namespace
