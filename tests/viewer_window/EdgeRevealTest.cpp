// When a hidden pane of the dark reading mode slides out at an edge of the
// viewer window and when it goes again, on a clock the test turns.
#include <EdgeReveal.h>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The window every look is judged in. The edge zones tested further down lie at x 0 to 3, x 1916
// to 1919 and y 1076 to 1079, and every rectangle from paneOf fits inside it.
const QSize kWindow(1920, 1080);

// A look at the pointer `after` ms after the previous one.
struct Step {
    // Milliseconds added to the clock before this look. The first step of each case uses 0, so its
    // first look happens at the starting time.
    qint64 after;
    // An empty value stands for a pointer outside the window. The case with kNowhere expects that
    // to take a shown pane away.
    std::optional<QPoint> pointer;
    // The edge that Look must return, and also the edge that Shown() must report right after that
    // look.
    RevealEdge expected;
    // Passed as Look's last argument. The held case expects the pane to stay out even with the
    // pointer far from it or outside the window.
    bool held = false;
};

// The name becomes the test's suffix through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so
// it must be a valid test name.
struct RevealCase {
    const char *name;
    std::vector<Step> steps;
};

class Reveal : public ::testing::TestWithParam<RevealCase>
{
};

// Where each edge's pane lies when shown.
QRect paneOf(RevealEdge edge)
{
    // Gives the area of the pane that is currently out, as Look receives it. None gives an empty
    // rectangle, so no area can keep a pane when nothing is shown.
    switch (edge) {
    // The pane is 70 wide, so x 69 still lies on it and x 70 does not, as the fourth and fifth
    // looks of the case for a shown pane expect.
    case RevealEdge::Left: return QRect(0, 0, 70, 1080);
    case RevealEdge::Right: return QRect(1850, 0, 70, 1080);
    // The pane covers y 880 to 1079, so y 880 keeps the bottom pane and y 879 takes it away.
    case RevealEdge::Bottom: return QRect(0, 880, 1920, 200);
    case RevealEdge::None: break;
    }
    return QRect();
}

TEST_P(Reveal, FollowsThePointer)
{
    // The clock is a local the lambda captures by reference, so each step's addition is the time
    // EdgeReveal reads at the next Look.
    qint64 now = 1000;
    EdgeReveal reveal([&] { return now; });
    int k = 0;
    for (const Step &step : GetParam().steps) {
        now += step.after;
        // The pane rectangle comes from Shown() before the look, so the pane that is out at this
        // moment is the one whose area can keep it.
        const RevealEdge got = reveal.Look(step.pointer, kWindow, paneOf(reveal.Shown()), step.held);
        EXPECT_EQ(got, step.expected) << "look " << k;
        EXPECT_EQ(reveal.Shown(), step.expected) << "look " << k;
        ++k;
    }
}

// An empty optional, passed where the pointer has left the window.
const std::optional<QPoint> kNowhere;
const RevealEdge None = RevealEdge::None, Left = RevealEdge::Left, Right = RevealEdge::Right,
                 Bottom = RevealEdge::Bottom;

// Traced for the first case: the pointer enters the Left zone at 1000, then 150 and 149 ms later
// the total is 299 ms and nothing shows. One more millisecond makes 300 ms and Left appears.
// Moving within the zone does not restart the count, but leaving it does. In the last case,
// (0,1079) rests for Left, then (10,1079) lies only in the Bottom zone, so Bottom's rest starts at
// that step and Bottom needs 200 + 100 ms more.
INSTANTIATE_TEST_SUITE_P(
    Cases, Reveal,
    ::testing::Values(
        RevealCase{"RestingAtTheLeftEdgeShowsTheLeftPaneAfter300Ms",
                   {{0, QPoint(0, 500), None}, {150, QPoint(2, 510), None}, {149, QPoint(3, 520), None},
                    {1, QPoint(3, 520), Left}}},
        RevealCase{"TheRightAndTheBottomEdge",
                   {{0, QPoint(1919, 300), None}, {300, QPoint(1916, 300), Right}, {50, QPoint(1000, 300), None},
                    {0, QPoint(900, 1076), None}, {300, QPoint(900, 1079), Bottom}}},
        RevealCase{"FivePixelsInIsNoEdge",
                   {{0, QPoint(4, 500), None}, {1000, QPoint(4, 500), None}, {0, QPoint(1915, 10), None},
                    {1000, QPoint(1915, 10), None}, {0, QPoint(500, 1075), None}, {1000, QPoint(500, 1075), None}}},
        RevealCase{"PassingAnEdgeQuicklyShowsNothing",
                   {{0, QPoint(1, 500), None}, {200, QPoint(40, 500), None}, {200, QPoint(1, 500), None},
                    {299, QPoint(1, 500), None}, {1, QPoint(1, 500), Left}}},
        RevealCase{"MovingAlongOneEdgeStillRests",
                   {{0, QPoint(500, 1079), None}, {100, QPoint(700, 1078), None}, {100, QPoint(900, 1077), None},
                    {100, QPoint(1100, 1076), Bottom}}},
        RevealCase{"TheSideEdgesTakeTheCorners",
                   {{0, QPoint(0, 1079), None}, {300, QPoint(0, 1079), Left}, {0, QPoint(100, 500), None},
                    {0, QPoint(1919, 1079), None}, {300, QPoint(1919, 1079), Right}}},
        RevealCase{"AShownPaneStaysWhileThePointerIsOnItAndGoesWhenItLeaves",
                   {{0, QPoint(0, 200), None}, {300, QPoint(0, 200), Left}, {1000, QPoint(60, 900), Left},
                    {1000, QPoint(69, 10), Left}, {50, QPoint(70, 10), None}}},
        RevealCase{"TheBottomRowStaysOverItsWholeHeight",
                   {{0, QPoint(900, 1079), None}, {300, QPoint(900, 1079), Bottom}, {50, QPoint(10, 880), Bottom},
                    {50, QPoint(10, 879), None}}},
        RevealCase{"APointerThatLeavesTheWindowTakesThePaneAway",
                   {{0, QPoint(1919, 600), None}, {300, QPoint(1919, 600), Right}, {50, kNowhere, None},
                    {300, kNowhere, None}}},
        RevealCase{"AHeldPaneStaysWhereverThePointerIs",
                   {{0, QPoint(900, 1079), None}, {300, QPoint(900, 1079), Bottom},
                    {50, QPoint(900, 200), Bottom, true}, {500, kNowhere, Bottom, true},
                    {50, QPoint(900, 200), None}}},
        RevealCase{"AfterAPaneWentTheEdgeIsRestedOnAnew",
                   {{0, QPoint(0, 500), None}, {300, QPoint(0, 500), Left}, {50, QPoint(300, 500), None},
                    {10, QPoint(0, 500), None}, {299, QPoint(0, 500), None}, {1, QPoint(0, 500), Left}}},
        RevealCase{"GoingStraightFromOneEdgeToAnotherRestsAnew",
                   {{0, QPoint(0, 1079), None}, {200, QPoint(10, 1079), None}, {200, QPoint(10, 1079), None},
                    {100, QPoint(10, 1079), Bottom}}}),
    [](const ::testing::TestParamInfo<RevealCase> &info) { return std::string(info.param.name); });

// Each zone is four pixels deep: x 0 to 3, x 1916 to 1919 and y 1076 to 1079. The top edge has no
// zone, and points outside the window, such as x -1 or y 1080, lie in none.
TEST(EdgeRevealZones, AreFourPixelsDeepAlongEachEdge)
{
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(0, 0), kWindow), RevealEdge::Left);
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(3, 540), kWindow), RevealEdge::Left);
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(4, 540), kWindow), RevealEdge::None);
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(1916, 540), kWindow), RevealEdge::Right);
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(1915, 540), kWindow), RevealEdge::None);
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(960, 1076), kWindow), RevealEdge::Bottom);
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(960, 1075), kWindow), RevealEdge::None);
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(960, 0), kWindow), RevealEdge::None) << "the top edge hides nothing";
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(-1, 540), kWindow), RevealEdge::None);
    EXPECT_EQ(EdgeReveal::EdgeAt(QPoint(960, 1080), kWindow), RevealEdge::None);
}

// A shared edge widens its zone to sixteen pixels: x 1904 to 1919, x 0 to 15 or y 1064 to 1079.
// Unshared edges stay four deep. At (10,1070) the bottom zone alone gives Bottom, but with the
// left edge shared as well the side edge takes the corner.
TEST(EdgeRevealZones, AreSixteenPixelsDeepAlongAnEdgeAnotherMonitorLiesAgainst)
{
    const struct {
        SharedEdges shared;
        QPoint at;
        RevealEdge expected;
    } cases[] = {
        {{false, true, false}, QPoint(1904, 540), RevealEdge::Right},
        {{false, true, false}, QPoint(1903, 540), RevealEdge::None},
        {{false, true, false}, QPoint(4, 540), RevealEdge::None},
        {{false, true, false}, QPoint(960, 1075), RevealEdge::None},
        {{true, false, false}, QPoint(15, 540), RevealEdge::Left},
        {{true, false, false}, QPoint(16, 540), RevealEdge::None},
        {{true, false, false}, QPoint(1915, 540), RevealEdge::None},
        {{false, false, true}, QPoint(960, 1064), RevealEdge::Bottom},
        {{false, false, true}, QPoint(960, 1063), RevealEdge::None},
        {{false, false, true}, QPoint(10, 1070), RevealEdge::Bottom},
        {{true, false, true}, QPoint(10, 1070), RevealEdge::Left},
    };
    for (const auto &c : cases)
        EXPECT_EQ(EdgeReveal::EdgeAt(c.at, kWindow, c.shared), c.expected)
            << c.at.x() << "," << c.at.y() << " shared " << c.shared.left << c.shared.right << c.shared.bottom;

    // The rest is timed the same at a wide edge.
    qint64 now = 0;
    // Inside the widened right zone the pointer moves from 1906 to 1908 and still rests. It shows
    // Right once kRestMs has passed since the first look.
    EdgeReveal reveal([&] { return now; });
    reveal.SetSharedEdges({false, true, false});
    EXPECT_EQ(reveal.Look(QPoint(1906, 300), kWindow, QRect(), false), RevealEdge::None);
    now = EdgeReveal::kRestMs;
    EXPECT_EQ(reveal.Look(QPoint(1908, 320), kWindow, QRect(), false), RevealEdge::Right);
}

// After Reset, Shown() is None and the count starts again. The look at 1000 starts it, so Left
// shows only at 1300.
TEST(EdgeRevealReset, ForgetsWhatShowedAndWhatRested)
{
    qint64 now = 0;
    EdgeReveal reveal([&] { return now; });
    reveal.Look(QPoint(0, 10), kWindow, QRect(), false);
    now = 300;
    ASSERT_EQ(reveal.Look(QPoint(0, 10), kWindow, QRect(), false), RevealEdge::Left);
    reveal.Reset();
    EXPECT_EQ(reveal.Shown(), RevealEdge::None);
    now = 1000;
    EXPECT_EQ(reveal.Look(QPoint(0, 10), kWindow, QRect(), false), RevealEdge::None) << "resting starts anew";
    now = 1300;
    EXPECT_EQ(reveal.Look(QPoint(0, 10), kWindow, QRect(), false), RevealEdge::Left);
}

// RestLeft is empty when nothing is resting or a pane is out. Otherwise it is the time still to
// wait, counted from the first look in the zone. At 1500, with the rest started at 1000, it
// reports 0 rather than a negative value. At 1600 the pointer leaves the Left pane for the Bottom
// zone, so Left goes and Bottom starts a full rest.
TEST(EdgeRevealRest, TellsHowLongTheEdgeThePointerRestsAtStillWaits)
{
    qint64 now = 0;
    EdgeReveal reveal([&] { return now; });
    EXPECT_FALSE(reveal.RestLeft()) << "nothing rests before the first look";
    reveal.Look(QPoint(500, 500), kWindow, QRect(), false);
    EXPECT_FALSE(reveal.RestLeft()) << "no edge under the pointer";

    now = 1000;
    reveal.Look(QPoint(0, 500), kWindow, QRect(), false);
    EXPECT_EQ(reveal.RestLeft(), EdgeReveal::kRestMs);
    now = 1120;
    EXPECT_EQ(reveal.RestLeft(), EdgeReveal::kRestMs - 120) << "counted from the first look at the edge";
    reveal.Look(QPoint(2, 700), kWindow, QRect(), false);
    EXPECT_EQ(reveal.RestLeft(), EdgeReveal::kRestMs - 120) << "moving along the edge still rests";
    now = 1500;
    EXPECT_EQ(reveal.RestLeft(), 0) << "due, not yet looked at";
    ASSERT_EQ(reveal.Look(QPoint(2, 700), kWindow, QRect(), false), RevealEdge::Left);
    EXPECT_FALSE(reveal.RestLeft()) << "a shown pane waits for nothing";

    now = 1600;
    reveal.Look(QPoint(900, 1079), kWindow, paneOf(RevealEdge::Left), false);
    EXPECT_EQ(reveal.RestLeft(), EdgeReveal::kRestMs) << "another edge rests anew";
    reveal.Reset();
    EXPECT_FALSE(reveal.RestLeft());
}

} // namespace
