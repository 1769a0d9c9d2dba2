// Which outline an outline number plainly names: its distance to a region's
// frame or a line's stroke, within two of its heights of its own outline and
// nearer it than any other by a quarter of its height.

#include "OutlineProximity.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace viewer;

namespace {

// Cell pixels, one to one.
const DisplayGeometry kGeometry(1000, 1000, 0, 0, 1.0, 0.0, 0.0);
const QRectF kCell(0, 0, 1000, 1000);

std::shared_ptr<ViewerLabel> graphic(int kind, QRectF shape)
{
    auto label = std::make_shared<ViewerLabel>();
    label->SetLabelType(kind);
    label->SetLeft(shape.left());
    label->SetTop(shape.top());
    label->SetWidth(shape.width());
    label->SetHeight(shape.height());
    return label;
}

} // namespace

TEST(OutlineProximity, ARegionCountsByItsFrameALineByItsStroke)
{
    const double thirtyEachWay = std::hypot(30.0, 30.0);
    const struct
    {
        const char *what;
        int kind;
        QRectF shape;
        QRectF box;
        double distance;
    } cases[] = {
        {"before a rectangle's corner", LabelKind::Rectangle, {100, 100, 200, 100}, {50, 50, 20, 20}, thirtyEachWay},
        {"above a rectangle", LabelKind::Rectangle, {100, 100, 200, 100}, {150, 60, 20, 20}, 20},
        {"inside a rectangle", LabelKind::Rectangle, {100, 100, 200, 100}, {150, 150, 10, 10}, 0},
        {"across a rectangle's side", LabelKind::Rectangle, {100, 100, 200, 100}, {90, 150, 20, 20}, 0},
        {"in an ellipse's empty corner", LabelKind::Ellipse, {100, 100, 200, 100}, {102, 102, 10, 10}, 0},
        {"before an ellipse drawn leftwards", LabelKind::Ellipse, {300, 200, -200, -100}, {50, 50, 20, 20}, thirtyEachWay},
        {"beside a line", LabelKind::Line, {0, 0, 100, 100}, {60, 0, 20, 20}, 40 / std::sqrt(2.0)},
        {"across a line", LabelKind::Line, {0, 0, 100, 100}, {40, 40, 20, 20}, 0},
        {"past a line's end", LabelKind::Line, {0, 0, 100, 100}, {130, 140, 20, 20}, 50},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(DistanceToGraphic(c.box, *graphic(c.kind, c.shape), kGeometry, kCell), c.distance, 1e-9) << c.what;
    EXPECT_TRUE(IsOutlineGraphic(*graphic(LabelKind::Ellipse, {})));
    EXPECT_TRUE(IsOutlineGraphic(*graphic(LabelKind::Line, {})));
    EXPECT_FALSE(IsOutlineGraphic(*graphic(LabelKind::Arrow, {})));
    EXPECT_FALSE(IsOutlineGraphic(*graphic(LabelKind::Ruler, {})));
}

// A number 20 pixels high above its own rectangle, another rectangle or a
// note's arrow to its left.
TEST(OutlineProximity, ANumberPlainlyNamesItsOutlineOnlyNearItAndNearerItThanAnyOther)
{
    const auto own = graphic(LabelKind::Rectangle, {100, 100, 200, 100});
    const struct
    {
        const char *what;
        double aboveOwn;   // between the number's foot and its rectangle's top
        std::shared_ptr<ViewerLabel> other;
        bool plainly;
    } cases[] = {
        {"alone, touching it", 0, nullptr, true},
        {"alone, two heights off", 40, nullptr, true},
        {"alone, just over two heights off", 41, nullptr, false},
        {"10 px off, another 15 px off", 10, graphic(LabelKind::Rectangle, {0, 0, 135, 300}), true},
        {"10 px off, another 14 px off", 10, graphic(LabelKind::Rectangle, {0, 0, 136, 300}), false},
        {"inside another", 10, graphic(LabelKind::Ellipse, {0, 0, 400, 89}), false},
        {"10 px off, a line 14 px off", 10, graphic(LabelKind::Line, {136, 0, 0, 300}), false},
        {"10 px off, an arrow 1 px off", 10, graphic(LabelKind::Arrow, {149, 0, 0, 300}), true},
    };
    for (const auto &c : cases) {
        const QRectF box(150, 100 - c.aboveOwn - 20, 10, 20);
        std::vector<std::shared_ptr<ViewerLabel>> graphics{own};
        if (c.other)
            graphics.push_back(c.other);
        EXPECT_EQ(NamesItsOutlinePlainly(box, *own, graphics, kGeometry, kCell), c.plainly) << c.what;
    }
}
