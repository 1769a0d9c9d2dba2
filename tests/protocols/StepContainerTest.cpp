// The step thumbnail: binding a step into its two halves, the layout on resize
// in twips, and clicks and mouse moves in the container's coordinates.

#include "TestIcons.h"

#include <StepCell.h>
#include <StepContainer.h>
#include <StepControl.h>

#include <DicomUtils.h>
#include <cProtocolStep.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds a shared step for the tests: only the left monitor gets the given column and row counts,
// and each (cell, code) pair becomes a viewport with zero geometry, named by what GetViewCode
// returns for the code.
std::shared_ptr<cProtocolStep> MakeStep(const QString &name, int leftColumns, int leftRows,
                                        std::initializer_list<std::pair<int, int>> left,
                                        std::initializer_list<std::pair<int, int>> right)
{
    auto step = std::make_shared<cProtocolStep>();
    step->SetStepName(name);
    step->LeftMonitor()->SetMultiColumns(qint16(leftColumns));
    step->LeftMonitor()->SetMultiRows(qint16(leftRows));
    // Walks both monitors in one loop, so left and right pairs are added the same way.
    for (const auto &[monitor, cells] : {std::pair{step->LeftMonitor(), left},
                                         std::pair{step->RightMonitor(), right}})
        for (const auto &[cell, code] : cells)
            monitor->ViewPorts()->Add(qint16(cell), 0, 0, 0, 0, false, qint16(code))
                ->SetViewName(GetViewCode(code));
    return step;
}

// True only when the cell's picture is filled entirely with the colour TestIconFolder gave that
// code's icon, so the colour alone tells which icon was drawn.
bool ShowsIcon(const StepControl *half, int cell, int code)
{
    return IsPlain(half->Cell(cell)->Picture(), TestIconFolder::IconColour(code));
}

} // namespace

class StepContainerTest : public QObject
{
    Q_OBJECT

private slots:
    // Stops the run early when the temporary icon folder could not be written, since every icon
    // check below relies on it.
    void initTestCase() { QVERIFY(m_icons.ok()); }
    void bindingDrawsBothMonitorsAndTheName();
    void bindingAnotherStepLeavesNothingOfTheFormer();
    void halvesShareTheWidthAndTheNameSitsUnderThem();
    void aContainerLowerThanTheLabelKeepsTheHalvesHeight();
    void clicksAndMovesReachTheHostInItsTwips();

private:
    // Lives as long as the test object, so every slot loads its icons from the temporary folder
    // rather than the delivered artwork.
    TestIconFolder m_icons;
};

void StepContainerTest::bindingDrawsBothMonitorsAndTheName()
{
    StepContainer container;
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));
    // Nothing resizes the container before it is shown, so it must come up at its designed size.
    QCOMPARE(container.size(), StepContainer::DesignedSize());
    // Left is 2 × 1 with codes 0 and 1 in cells 0 and 1; right keeps its default grid and holds
    // code 20 in cell 0.
    auto step = MakeStep(QStringLiteral("CC views"), 2, 1, {{0, 0}, {1, 1}}, {{0, 20}});
    container.SetStepItem(step);

    // QCOMPARE on shared pointers compares the pointers themselves, so this checks the very step
    // object is held.
    QCOMPARE(container.StepItem(), step);   // shared, not copied
    QCOMPARE(container.ContainerName(), QStringLiteral("CC views"));
    QCOMPARE(container.lblStepName()->text(), QStringLiteral("CC views"));
    const StepControl *left = container.StepControls(0);
    const StepControl *right = container.StepControls(1);
    QCOMPARE(left->objectName(), QStringLiteral("StepControl1_0"));
    // With 2 columns and 1 row, cells 0 and 1 are shown and cell 2 is not.
    QVERIFY(left->IsCellShown(1) && !left->IsCellShown(2));
    QVERIFY(ShowsIcon(left, 0, 0));
    QVERIFY(ShowsIcon(left, 1, 1));
    // The tag joins the viewport's code and its view name with a semicolon.
    QCOMPARE(left->Cell(1)->Tag(), QStringLiteral("1;LCC"));
    QVERIFY(!right->IsCellShown(1));
    QVERIFY(ShowsIcon(right, 0, 20));
    // MakeStep sets no grid on the right monitor, so the right half stays at one column.
    QCOMPARE(right->MultiColumns(), 1);

    // A cell without a view name holds no view: it is drawn empty, whatever
    // its code; the cells of generated steps show their code alone.
    auto partly = MakeStep(QStringLiteral("partly"), 2, 1, {{0, 0}, {1, 5}}, {{0, ViewCode::Capture}});
    // Item counts from 1 in the order the viewports were added, so these lines clear the names of
    // left cells 0 and 1 and of right cell 0.
    partly->LeftMonitor()->ViewPorts()->Item(1)->SetViewName(QString());
    partly->LeftMonitor()->ViewPorts()->Item(2)->SetViewName(QString());
    partly->RightMonitor()->ViewPorts()->Item(1)->SetViewName(QString());
    StepContainer other;
    other.SetStepItem(partly);
    for (const int cell : {0, 1}) {
        QVERIFY(other.StepControls(0)->Cell(cell)->Picture().IsEmpty());
        QVERIFY(other.StepControls(0)->Cell(cell)->Tag().isEmpty());
    }
    // The right cell's name is also cleared, yet its Capture icon is still drawn.
    QVERIFY(ShowsIcon(other.StepControls(1), 0, ViewCode::Capture));

    // Later changes to the step show only when it is bound again.
    step->SetStepName(QStringLiteral("renamed"));
    // The name was read at binding time, so renaming the step afterwards leaves the shown name as
    // it was.
    QCOMPARE(container.ContainerName(), QStringLiteral("CC views"));
}

void StepContainerTest::bindingAnotherStepLeavesNothingOfTheFormer()
{
    StepContainer container;
    container.SetStepItem(MakeStep(QStringLiteral("four"), 2, 2, {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
                                   {{0, 4}}));
    // The second step is also 2 × 2 but fills only cell 2 and leaves the right monitor empty, so
    // any picture or tag still there would come from the first step.
    container.SetStepItem(MakeStep(QStringLiteral("four again"), 2, 2, {{2, 8}}, {}));
    const StepControl *left = container.StepControls(0);
    for (const int cell : {0, 1, 3}) {
        QVERIFY(left->Cell(cell)->Picture().IsEmpty());
        QVERIFY(left->Cell(cell)->Tag().isEmpty());
    }
    QVERIFY(ShowsIcon(left, 2, 8));
    QVERIFY(container.StepControls(1)->Cell(0)->Picture().IsEmpty());
    QCOMPARE(container.ContainerName(), QStringLiteral("four again"));
}

void StepContainerTest::halvesShareTheWidthAndTheNameSitsUnderThem()
{
    StepContainer container;
    // 201 x 110 pixels: 3015 x 1650 twips. Each half is 3015 / 2 - 1 = 1506.5
    // twips wide, the right one starts at 1508.5, the halves are 1365 high.
    container.resize(201, 110);
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));
    const QRect left = container.StepControls(0)->geometry();
    const QRect right = container.StepControls(1)->geometry();
    // 1506.5 twips is 100.4 pixels, giving 100; 1365 twips are 91 pixels.
    QCOMPARE(left, QRect(0, 0, 100, 91));
    // 1508.5 twips is 100.6 pixels, so the right half starts at pixel 101.
    QCOMPARE(right, QRect(101, 0, 100, 91));
    // The label takes the remaining 285 twips (19 pixels) from y 91, across the full width.
    QCOMPARE(container.lblStepName()->geometry(), QRect(0, 91, 201, 19));
}

void StepContainerTest::aContainerLowerThanTheLabelKeepsTheHalvesHeight()
{
    StepContainer container;
    container.resize(144, 110);
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));
    const int before = container.StepControls(0)->height();
    container.resize(160, 15);   // 225 twips, lower than the 285-twip label
    // 225 − 285 twips would leave the halves a negative height, so both keep the height they had.
    QCOMPARE(container.StepControls(0)->height(), before);
    QCOMPARE(container.StepControls(1)->height(), before);
    // 160 pixels are 2400 twips; 2400 / 2 − 1 = 1199 twips, which rounds to 80 pixels.
    QCOMPARE(container.StepControls(0)->width(), 160 / 2);   // widths still follow
    QCOMPARE(container.lblStepName()->y(), before);
    QCOMPARE(container.lblStepName()->width(), 160);
}

void StepContainerTest::clicksAndMovesReachTheHostInItsTwips()
{
    StepContainer container;
    container.resize(144, 110);   // 2160 x 1650 twips
    container.SetStepItem(MakeStep(QStringLiteral("s"), 1, 1, {{0, 0}}, {{0, 1}}));
    container.show();
    QVERIFY(QTest::qWaitForWindowExposed(&container));
    // In both signals, arguments 2 and 3 carry the x and y position in the container's twips.
    QSignalSpy moves(&container, &StepContainer::MouseMove);
    QSignalSpy clicks(&container, &StepContainer::Click);

    // Over the label (top 1365 twips): label position plus its place.
    QTest::mouseMove(container.lblStepName(), QPoint(2, 1));
    QTRY_VERIFY(!moves.isEmpty());
    // The point (2, 1) on the label is 30 twips across and 15 down from the label's top at 1365.
    QCOMPARE(moves.last().at(2).toFloat(), 30.0f);
    QCOMPARE(moves.last().at(3).toFloat(), 1365.0f + 15);

    // Over a cell of the right half: the half's left (1081 twips) plus the
    // cell's place (30, 30) plus the position inside the cell's border.
    moves.clear();
    // 2160 / 2 − 1 = 1079 twips for the left half plus the 2-twip gap puts the right half at 1081;
    // the point (3, 2) lies at (2, 1) inside the cell's one-pixel border.
    QTest::mouseMove(container.StepControls(1)->Cell(0), QPoint(3, 2));
    QTRY_VERIFY(!moves.isEmpty());
    QCOMPARE(moves.last().at(2).toFloat(), 1081.0f + 30 + 2 * 15);
    QCOMPARE(moves.last().at(3).toFloat(), 30.0f + 1 * 15);

    QTest::mouseClick(container.lblStepName(), Qt::LeftButton);
    QTest::mouseClick(container.StepControls(0)->Cell(0), Qt::LeftButton);
    QTest::mouseClick(container.StepControls(1), Qt::LeftButton, {}, QPoint(1, 1));
    // A click on the label, one on a cell and one on a half's bare surface each raise exactly one
    // Click.
    QCOMPARE(clicks.count(), 3);
}

QTEST_MAIN(StepContainerTest)
#include "StepContainerTest.moc"
