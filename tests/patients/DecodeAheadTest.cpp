// The order a patient's images are decoded ahead in: the coming steps'
// images first, then the rest as the patient's images were given; and who
// gives the coming steps.
#include <DecodeAhead.h>

#include <gtest/gtest.h>

namespace {

// Joins the list with single spaces, so a failing EXPECT_EQ prints both orders as plain strings
// that are easy to compare by eye.
std::string joined(const QStringList &list)
{
    return list.join(QLatin1Char(' ')).toStdString();
}

TEST(DecodeAheadOrder, StepImagesFirstThenTheRestInTheirOrderEachOnce)
{
    // The patient's list is deliberately not sorted: images no step names keep this given order,
    // so with steps n1 p1 n2 p2 the rest comes out n4 n3 p4 p3.
    const QStringList patient{"n4", "n3", "n2", "n1", "p4", "p3", "p2", "p1"};
    const struct
    {
        const char *name;
        QStringList steps;
        QStringList expected;
    } cases[] = {
        {"no steps", {}, patient},
        {"the next step's images, then the rest", {"n1", "p1", "n2", "p2"}, {"n1", "p1", "n2", "p2", "n4", "n3", "p4", "p3"}},
        {"an image of two steps once, where it is first needed", {"n1", "n2", "n1", "p1"}, {"n1", "n2", "p1", "n4", "n3", "p4", "p3", "p2"}},
        {"images of another patient are left out", {"x1", "n1", "x2"}, {"n1", "n4", "n3", "n2", "p4", "p3", "p2", "p1"}},
        {"every image in the steps", {"p1", "p2", "p3", "p4", "n1", "n2", "n3", "n4"}, {"p1", "p2", "p3", "p4", "n1", "n2", "n3", "n4"}},
    };
    // The streamed case name tags each failure, so a failing entry of the table is known without
    // counting.
    for (const auto &c : cases)
        EXPECT_EQ(joined(DecodeAheadOrder(c.steps, patient)), joined(c.expected)) << c.name;
    // Step images that the patient does not hold are left out, so a patient with no images gives
    // an empty order whatever the steps.
    EXPECT_TRUE(DecodeAheadOrder({"n1"}, {}).isEmpty());
}

TEST(DecodeAheadSource, OnlyTheSourceInstalledLastGivesAndOnlyItsOwnerTakesItOut)
{
    EXPECT_TRUE(StepImagesAhead().isEmpty());
    // Only the addresses of these ints are used, as owner keys telling the two installers apart;
    // their values play no part.
    int first = 0, second = 0;
    SetStepImagesAheadSource(&first, [] { return QStringList{"a"}; });
    EXPECT_EQ(joined(StepImagesAhead()), "a");
    SetStepImagesAheadSource(&second, [] { return QStringList{"b", "c"}; });
    EXPECT_EQ(joined(StepImagesAhead()), "b c");
    ClearStepImagesAheadSource(&first);   // no longer installed: changes nothing
    EXPECT_EQ(joined(StepImagesAhead()), "b c");
    ClearStepImagesAheadSource(&second);
    EXPECT_TRUE(StepImagesAhead().isEmpty());
}

} // namespace
