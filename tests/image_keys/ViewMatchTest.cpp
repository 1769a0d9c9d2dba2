/*
 * Tests how an image is chosen for a view name from strip captions that hold the view, a line
 * break and a time. An exact view wins even when a longer one comes first. Otherwise the first
 * longer view that begins with the name is taken. Case counts, and -1 means no image.
 */
#include <StepPerformer.h>
#include <ViewMatch.h>

#include <gtest/gtest.h>

namespace {

struct ViewCase
{
    const char *name;
    QStringList captions;
    QString view;
    int expected;
};

class ViewMatching : public ::testing::TestWithParam<ViewCase>
{
};

// Each caption ends in this line break and time, which are not part of the view, so a view name of
// "RCC\r" matches nothing.
const QString t = QStringLiteral("\r\n09:00:00");

const ViewCase kViews[] = {
    {"ExactViewWinsOverAnEarlierLongerOne", {"RMLO" + t, "RML" + t}, "RML", 1},
    {"LongerViewOnlyWhenNoExactOneExists", {"RCC" + t, "RMLO" + t}, "RML", 1},
    {"FirstOfSeveralExactViews", {"RCC" + t, "LCC" + t, "LCC" + t}, "LCC", 1},
    {"FirstOfSeveralLongerViews", {"LMLO" + t, "LMLOX" + t}, "LML", 0},
    {"CaseCounts", {"rcc" + t}, "RCC", -1},
    {"NoImageOfTheView", {"RCC" + t, "LCC" + t}, "RMLO", -1},
    {"NoImages", {}, "RCC", -1},
    {"EmptyViewIsTheFirstEmptyCaption", {"", "RCC" + t}, "", 0},
    {"TheTimeIsNotPartOfTheView", {"RCC" + t}, "RCC\r", -1},
};

} // namespace

TEST_P(ViewMatching, PicksTheExactViewFirstAndALongerOneOnlyWithoutIt)
{
    const ViewCase &c = GetParam();
    EXPECT_EQ(FindImageOfView(c.captions, c.view), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewMatching, ::testing::ValuesIn(kViews),
                         [](const ::testing::TestParamInfo<ViewCase> &info) { return std::string(info.param.name); });

TEST(ProtocolCells, TakeTheImageOfTheExactViewOfTheirCell)
{
    const QList<StripImage> strip = {{"P;1.2;1.5;RMLO", "RMLO" + t}, {"P;1.2;1.6;RML", "RML" + t}};
    // FirstTagOfView applies the same rule and returns the chosen image's key text. An empty view
    // gives an empty tag, whereas FindImageOfView matches an empty caption.
    EXPECT_EQ(StepPerformer::FirstTagOfView(strip, "RML"), "P;1.2;1.6;RML");
    EXPECT_EQ(StepPerformer::FirstTagOfView(strip, "RM"), "P;1.2;1.5;RMLO");
    EXPECT_EQ(StepPerformer::FirstTagOfView(strip, ""), "") << "an empty view name matches nothing";
}
