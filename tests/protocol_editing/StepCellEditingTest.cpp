// The editing rules of the protocol editor without a screen: layouts and
// their cells, library tags, the protocol-name key filter and the places of
// the editor's step strip.

#include <EditorStepStrip.h>
#include <ProtEditForm.h>
#include <StepCellEditing.h>

#include <cReportScreen.h>

#include <gtest/gtest.h>

using namespace StepCellEditing;

namespace {

// The three grids 1 x 1, 2 x 1 and 2 x 2 map to buttons 0, 1 and 2, and every other grid gives -1,
// including 1 x 2, which is 2 x 1 turned round. CellsOfButton goes the other way and turns a
// button back into its count of 1, 2 or 4 cells.
TEST(StepCellEditing, OnlyTheThreeButtonGridsHaveALayoutButton)
{
    const struct {
        qint16 columns, rows;
        int button;
    } cases[] = {{1, 1, 0}, {2, 1, 1}, {2, 2, 2}, {1, 2, -1}, {3, 1, -1}, {1, 4, -1}, {4, 4, -1}};
    for (const auto &c : cases) {
        // Each case gets a new monitor, so no column or row count carries over from the case
        // before.
        cReportScreen monitor;
        monitor.SetMultiColumns(c.columns);
        monitor.SetMultiRows(c.rows);
        EXPECT_EQ(ButtonOfLayout(monitor), c.button) << c.columns << " x " << c.rows;
    }
    EXPECT_EQ(CellsOfButton(0), 1);
    EXPECT_EQ(CellsOfButton(1), 2);
    EXPECT_EQ(CellsOfButton(2), 4);
}

TEST(StepCellEditing, ALayoutBringsTheCellsToItsCountAndKeepsTheFirstOnes)
{
    cReportScreen monitor;
    // The first cell is given a picture index, a name and an exam that are not the defaults, so
    // the test can see that a change of layout keeps it.
    const auto first = monitor.ViewPorts()->AddNew();
    first->SetPictureIndex(5);
    first->SetViewName(QStringLiteral("LML"));
    first->SetExam(ExamCode::Old);

    // Growing to button 2 adds three cells with IDs 1 to 3 after the kept cell's 0. The added
    // cells start with picture index 0 and an empty name.
    ApplyLayout(monitor, 2);
    EXPECT_EQ(monitor.MultiColumns(), 2);
    EXPECT_EQ(monitor.MultiRows(), 2);
    ASSERT_EQ(monitor.ViewPorts()->Count(), 4);
    // Item counts from 1 while the IDs count from 0.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(monitor.ViewPorts()->Item(i)->ID(), i - 1);
    EXPECT_EQ(monitor.ViewPorts()->Item(1), first);
    EXPECT_EQ(monitor.ViewPorts()->Item(4)->PictureIndex(), 0);
    EXPECT_TRUE(monitor.ViewPorts()->Item(4)->ViewName().isEmpty());

    const auto second = monitor.ViewPorts()->Item(2);
    // Shrinking to two cells keeps the very objects in places 1 and 2 and sets a 2 x 1 grid.
    ApplyLayout(monitor, 1);
    EXPECT_EQ(monitor.MultiColumns(), 2);
    EXPECT_EQ(monitor.MultiRows(), 1);
    ASSERT_EQ(monitor.ViewPorts()->Count(), 2);
    EXPECT_EQ(monitor.ViewPorts()->Item(2), second);

    ApplyLayout(monitor, 0);
    ASSERT_EQ(monitor.ViewPorts()->Count(), 1);
    EXPECT_EQ(monitor.ViewPorts()->Item(1)->ViewName(), QStringLiteral("LML"));
    EXPECT_EQ(monitor.ViewPorts()->Item(1)->Exam(), ExamCode::Old);

    // CellPort counts from 0 and gives nullptr past the last cell and for negative indexes.
    EXPECT_EQ(CellPort(monitor, 0), first.get());
    EXPECT_EQ(CellPort(monitor, 1), nullptr);
    EXPECT_EQ(CellPort(monitor, -1), nullptr);
}

TEST(StepCellEditing, ALibraryTagGivesTheCodeAndTheName)
{
    // A tag is "code;name". An empty tag, a name placed before the code, and a code as large as
    // 70000 all give no result.
    const auto lmlo = ParseViewTag(QStringLiteral("3;LMLO"));
    ASSERT_TRUE(lmlo);
    EXPECT_EQ(lmlo->pictureIndex, 3);
    EXPECT_EQ(lmlo->viewName, QStringLiteral("LMLO"));
    const auto spot = ParseViewTag(QStringLiteral("0;RCCS"));
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->viewName, QStringLiteral("RCCS"));
    EXPECT_FALSE(ParseViewTag(QString()));
    EXPECT_FALSE(ParseViewTag(QStringLiteral("RCC;0")));
    EXPECT_FALSE(ParseViewTag(QStringLiteral("70000;X")));
}

// Lower-case letters move 32 down: 228, 246 and 252 become 196, 214 and 220, and the upper-case
// forms pass as they are. Digits, hyphen, space and backspace pass. Underscore, dot, slash, tab,
// 233 and 223 are dropped.
TEST(ProtocolNameKeys, LettersBecomeUpperCaseAndOnlyNameCharactersPass)
{
    const struct {
        char16_t typed;
        char16_t result;   // 0: discarded
    } cases[] = {{u'a', u'A'},  {u'z', u'Z'},  {u'Q', u'Q'}, {u'0', u'0'}, {u'9', u'9'}, {u'-', u'-'},
                 {u' ', u' '},  {u'\b', u'\b'}, {228, 196},  {246, 214},   {252, 220},   {196, 196},
                 {214, 214},    {220, 220},    {u'_', 0},    {u'.', 0},    {u'/', 0},    {233, 0},
                 {223, 0},      {u'\t', 0}};
    for (const auto &c : cases) {
        const std::optional<QChar> result = ProtocolNameCharacter(QChar(c.typed));
        if (c.result == 0)
            EXPECT_FALSE(result) << int(c.typed);
        else
            EXPECT_EQ(result, QChar(c.result)) << int(c.typed);
    }
}

TEST(EditorStrip, FiveStepsFitARowAndTheSixthStartsTheNext)
{
    // Places step 2005 twips right, which is 1905 wide plus a 100 gap. For k = 4 that gives x =
    // 8110 with the right edge at 10015, still inside kWidth. The next step returns to x = 90 one
    // row lower, at 45 + 1365 + 100.
    QRect place = EditorStepStrip::kFirst;
    for (int k = 1; k < 5; ++k) {
        place = EditorStepStrip::PlaceAfter(place);
        EXPECT_EQ(place, QRect(90 + k * 2005, 45, 1905, 1365)) << k;
        EXPECT_LE(place.x() + place.width(), EditorStepStrip::kWidth);
    }
    EXPECT_EQ(EditorStepStrip::PlaceAfter(place), QRect(90, 45 + 1365 + 100, 1905, 1365));
}

} // namespace
