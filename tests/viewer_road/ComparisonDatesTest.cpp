// The comparison dates: which study date each exam code stands for.
#include <ComparsionExam.h>

#include <QComboBox>
#include <QDateTime>
#include <QLabel>

#include <gtest/gtest.h>

namespace {

// Midnight QDateTime, so the expected values can be built from it with .date() and compare only
// the calendar day.
QDateTime day(int y, int m, int d)
{
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// The date the tests expect from GetComparsionDate for any code with no date behind it.
const QDate kZero(1899, 12, 30);
// Newest first; each case passes a prefix of this order to UpdateDateCollection.
const QDateTime d1 = day(2024, 5, 7), d2 = day(2022, 5, 3), d3 = day(2020, 1, 9), d4 = day(2018, 3, 1);

struct DatesCase
{
    const char *name;
    QList<QDateTime> dates;
    QDate expected[4];   // new, previous, old, oldest
};

// Value-parameterised fixture: each DatesCase below runs ExamCodesTurnIntoDates once.
class ComparisonDates : public ::testing::TestWithParam<DatesCase>
{
};

} // namespace

TEST_P(ComparisonDates, ExamCodesTurnIntoDates)
{
    ComparsionExam dialog;
    // Example: with {d1, d2, d3} the expected codes are new d1, previous d2, old d3 and oldest d3;
    // with {d1, d2}, previous, old and oldest all fall back to d2.
    dialog.UpdateDateCollection(GetParam().dates);
    for (int exam = 0; exam < 4; ++exam)
        EXPECT_EQ(dialog.GetComparsionDate(exam), GetParam().expected[exam]) << "exam " << exam;
    // Codes outside 0 to 3 name no exam.
    EXPECT_EQ(dialog.GetComparsionDate(-1), kZero);
    EXPECT_EQ(dialog.GetComparsionDate(4), kZero);
    // Both lists are expected to be enabled only when there are at least two dates.
    const bool choosable = GetParam().dates.size() >= 2;
    EXPECT_EQ(dialog.cboPrevious()->isEnabled(), choosable);
    EXPECT_EQ(dialog.cboOld()->isEnabled(), choosable);
    // The previous list holds every date but the newest: four dates give 3 entries; max keeps zero
    // dates at 0 instead of -1.
    EXPECT_EQ(dialog.cboPrevious()->count(), std::max<qsizetype>(0, GetParam().dates.size() - 1));
}

// The lambda names each instance after its case, e.g.
// Dates/ComparisonDates.ExamCodesTurnIntoDates/three.
INSTANTIATE_TEST_SUITE_P(
    Dates, ComparisonDates,
    ::testing::Values(DatesCase{"none", {}, {kZero, kZero, kZero, kZero}},
                      DatesCase{"one", {d1}, {d1.date(), kZero, kZero, kZero}},
                      DatesCase{"two", {d1, d2}, {d1.date(), d2.date(), d2.date(), d2.date()}},
                      DatesCase{"three", {d1, d2, d3}, {d1.date(), d2.date(), d3.date(), d3.date()}},
                      DatesCase{"four", {d1, d2, d3, d4}, {d1.date(), d2.date(), d3.date(), d4.date()}}),
    [](const ::testing::TestParamInfo<DatesCase> &info) { return std::string(info.param.name); });

TEST(ComparisonDatesChoice, TheReadersChoiceHoldsUntilTheNextRefill)
{
    ComparsionExam dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Comparsion Exam Edition"));
    dialog.UpdateDateCollection({d1, d2, d3, d4});
    // Captions are expected as "MMM dd yyyy".
    EXPECT_EQ(dialog.lblNew()->text(), QStringLiteral("May 07 2024"));
    EXPECT_EQ(dialog.lblOldest()->text(), QStringLiteral("Mar 01 2018"));

    // With four dates the previous list is {d2, d3, d4}, so index 2 is d4; the old list starts at
    // d2 as well, so index 0 is d2.
    dialog.cboPrevious()->setCurrentIndex(2);
    dialog.cboOld()->setCurrentIndex(0);
    EXPECT_EQ(dialog.GetComparsionDate(1), d4.date());
    EXPECT_EQ(dialog.GetComparsionDate(2), d2.date());

    // A study added: the defaults come back.
    dialog.UpdateDateCollection({d1, d2, d3, d4});
    // Refilling, even with the same dates, resets both lists to their defaults.
    EXPECT_EQ(dialog.GetComparsionDate(1), d2.date());
    EXPECT_EQ(dialog.GetComparsionDate(2), d3.date());

    // Down to one date: new changes, oldest keeps its caption, the lists empty.
    dialog.UpdateDateCollection({d3});
    EXPECT_EQ(dialog.GetComparsionDate(0), d3.date());
    EXPECT_EQ(dialog.GetComparsionDate(1), kZero);
    // Oldest still answers d4 from the earlier refill: a single date does not update it.
    EXPECT_EQ(dialog.GetComparsionDate(3), d4.date());

    // A failed look-up of the dates changes nothing.
    dialog.UpdateDateCollection(std::optional<QList<QDateTime>>());
    // An empty optional is expected to leave every date as it was.
    EXPECT_EQ(dialog.GetComparsionDate(0), d3.date());
}
