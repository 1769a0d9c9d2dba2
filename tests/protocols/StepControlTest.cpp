// The step cell-layout control: its grid in twips on a 1050 x 1320 twip
// control, library icons in the cells, drops, pictures and the mouse.

#include "CellLayoutCases.h"
#include "TestIcons.h"

#include <LibraryViewForm.h>
#include <StepCell.h>
#include <StepControl.h>

#include <AppError.h>
#include <DicomUtils.h>
#include <cViewPorts.h>

#include <ErrorLog.h>

#include <QFile>
#include <QSignalSpy>
#include <QTest>

namespace {

// 70 x 88 pixels: 1050 x 1320 twips.
void SizeAsThumbnailHalf(StepControl &control)
{
    // At 15 twips per pixel this gives the 1050 × 1320 twip control the grid cases are written
    // for.
    control.resize(70, 88);
    control.show();
    QVERIFY(QTest::qWaitForWindowExposed(&control));
}

// Each pair adds a viewport with zero geometry, named by what GetViewCode returns for its code;
// Item then counts from 1 in the order of the list.
std::shared_ptr<cViewPorts> ViewPorts(std::initializer_list<std::pair<int, int>> cellsAndCodes)
{
    auto viewPorts = std::make_shared<cViewPorts>();
    for (const auto &[cell, code] : cellsAndCodes) {
        auto viewPort = viewPorts->Add(qint16(cell), 0, 0, 0, 0, false, qint16(code));
        viewPort->SetViewName(GetViewCode(code));
    }
    return viewPorts;
}

// Stricter than a colour check alone: the picture must also be exactly the cell's drawing size, so
// an icon that was not rescaled to the cell fails.
bool ShowsIcon(const StepControl &control, int cell, int code)
{
    const StepCell *c = control.Cell(cell);
    return c->Picture().Width() == c->DrawingWidth() && c->Picture().Height() == c->DrawingHeight()
           && IsPlain(c->Picture(), TestIconFolder::IconColour(code));
}

} // namespace

class StepControlTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_icons.ok()); }
    void cellsStandWhereTheGridPutsThem_data();
    void cellsStandWhereTheGridPutsThem();
    void anotherProductKeepsTheGrid();
    void smallerLayoutsEmptyTheCellsTheyHide();
    void viewPortsPutTheirIconsIntoTheirCells();
    void aViewPortOutsideTheCellsFailsAfterTheEarlierOnes();
    void dropsLandInTheCellUnderThePoint_data();
    void dropsLandInTheCellUnderThePoint();
    void aResizeDrawsTheTaggedIconAgain();
    void clearEmptiesEveryCell();
    void mouseMovesReachTheHostInTwips();
    void aCellThatCannotBePlacedIsLoggedAndTheOthersStillAre();

private:
    // Held for the whole test object, so LibraryViews loads the plain-coloured icons for every
    // slot.
    TestIconFolder m_icons;
};

void StepControlTest::cellsStandWhereTheGridPutsThem_data()
{
    QTest::addColumn<int>("grid");
    int k = 0;
    // Each row carries only an index into Grids(), and the test looks the grid up again by that
    // index.
    for (const cell_cases::Grid &g : cell_cases::Grids())
        QTest::newRow(g.name) << k++;
}

void StepControlTest::cellsStandWhereTheGridPutsThem()
{
    QFETCH(int, grid);
    const cell_cases::Grid &g = cell_cases::Grids().at(static_cast<std::size_t>(grid));
    const int count = static_cast<int>(g.cells.size());
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(g.columns, g.rows);
    QCOMPARE(control.MultiColumns(), g.columns);
    QCOMPARE(control.MultiRows(), g.rows);
    // The control reports the size of the first cell as its cell size.
    QCOMPARE(control.CellWidth(), g.cells.front().width);
    QCOMPARE(control.CellHeight(), g.cells.front().height);
    // All four cells exist whatever the layout; those past the grid's count must be hidden, but
    // they keep their object names.
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(control.IsCellShown(i), i < count);
        QCOMPARE(control.Cell(i)->objectName(), QStringLiteral("img_cell_%1").arg(i));
        if (i >= count)
            continue;
        const TwipsRect twips = g.cells.at(static_cast<std::size_t>(i));
        // CellRect reports the cell in twips, exactly as the grid case lists it.
        QCOMPARE(control.CellRect(i), twips);
        // 15 twips per pixel; the drawing area lies inside a one-pixel border.
        QCOMPARE(control.Cell(i)->geometry(),
                 QRect(twips.left / 15, twips.top / 15, twips.width / 15, twips.height / 15));
        // Two pixels are lost to the one-pixel border on each side; for example, 690 twips are 46
        // pixels, leaving 44 to draw in.
        QCOMPARE(control.Cell(i)->DrawingWidth(), twips.width / 15 - 2);
    }
    // A divider is visible only when the grid defines one, and then it must sit at the listed twip
    // position.
    QCOMPARE(control.LineV().visible, g.lineV.has_value());
    if (g.lineV)
        QCOMPARE(control.LineV().x1, *g.lineV);
    QCOMPARE(control.LineH().visible, g.lineH.has_value());
    if (g.lineH)
        QCOMPARE(control.LineH().y1, *g.lineH);
}

void StepControlTest::anotherProductKeepsTheGrid()
{
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 1);
    // A 3 × 1 layout after 2 × 1 keeps the 2 × 1 grid: cell 1 stays at (540, 300) twips and cell 2
    // stays hidden.
    control.SetCellLayout(3, 1);
    QCOMPARE(control.MultiColumns(), 3);
    QVERIFY(control.IsCellShown(1));
    QVERIFY(!control.IsCellShown(2));
    QCOMPARE(control.CellRect(1).left, 540);
    QCOMPARE(control.CellRect(1).top, 300);
    // A resize keeps it too.
    control.resize(80, 88);
    QCOMPARE(control.CellRect(1).left, 540);
}

void StepControlTest::smallerLayoutsEmptyTheCellsTheyHide()
{
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 2);
    // Codes equal cell indices here, so cell i must show icon i.
    control.ApplyImages(*ViewPorts({{0, 0}, {1, 1}, {2, 2}, {3, 3}}));
    for (int i = 0; i < 4; ++i)
        QVERIFY(ShowsIcon(control, i, i));

    control.SetCellLayout(1, 1);
    QVERIFY(ShowsIcon(control, 0, 0));   // drawn again at the one-cell size
    // 70 − 4 − 2 = 64, the same rule the resize test checks at 100 pixels.
    QCOMPARE(control.Cell(0)->DrawingWidth(), 64);
    QCOMPARE(control.Cell(0)->Tag(), QStringLiteral("0;RCC"));
    for (int i = 1; i < 4; ++i) {
        QVERIFY(!control.IsCellShown(i));
        // The hidden cells lose their picture and tag rather than just being hidden.
        QVERIFY(control.Cell(i)->Picture().IsEmpty());
        QVERIFY(control.Cell(i)->Tag().isEmpty());
    }

    control.SetCellLayout(2, 2);
    QVERIFY(ShowsIcon(control, 0, 0));
    for (int i = 1; i < 4; ++i) {
        // Going back to 2 × 2 shows the cells again but does not bring back what they held.
        QVERIFY(control.IsCellShown(i));
        QVERIFY(control.Cell(i)->Picture().IsEmpty());
    }
}

void StepControlTest::viewPortsPutTheirIconsIntoTheirCells()
{
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 2);
    // Cells 1, 0 and 3 get codes 3, 998 and 999; Item(1) is the first of these, cell 1.
    auto viewPorts = ViewPorts({{1, 3}, {0, 998}, {3, 999}});
    viewPorts->Item(1)->SetViewName(QStringLiteral("LMMLO"));   // a special view keeps its name
    control.ApplyImages(*viewPorts);
    QVERIFY(ShowsIcon(control, 1, 3));
    QVERIFY(ShowsIcon(control, 0, 998));
    QVERIFY(ShowsIcon(control, 3, 999));
    QVERIFY(control.Cell(2)->Picture().IsEmpty());
    QCOMPARE(control.Cell(1)->Tag(), QStringLiteral("3;LMMLO"));
    // The tags carry the names GetViewCode gave for 998 and 999.
    QCOMPARE(control.Cell(0)->Tag(), QStringLiteral("998;NEW"));
    QCOMPARE(control.Cell(3)->Tag(), QStringLiteral("999;CAPTURE"));

    // A negative picture index leaves its cell as it was.
    control.ApplyImages(*ViewPorts({{1, -1}}));
    QVERIFY(ShowsIcon(control, 1, 3));
    QCOMPARE(control.Cell(1)->Tag(), QStringLiteral("3;LMMLO"));
}

void StepControlTest::aViewPortOutsideTheCellsFailsAfterTheEarlierOnes()
{
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 2);
    // Cell 4 is outside a 2 × 2 grid (cells 0 to 3); the call fails after cell 0 is drawn, and
    // cell 1, listed after the bad cell, is never reached.
    QVERIFY_THROWS_EXCEPTION(AppError, control.ApplyImages(*ViewPorts({{0, 4}, {4, 5}, {1, 6}})));
    QVERIFY(ShowsIcon(control, 0, 4));
    QVERIFY(control.Cell(1)->Picture().IsEmpty());
    // A code without an icon box fails too (a cell with no view name is
    // drawn empty whatever its code: this one has a name).
    const auto unknown = ViewPorts({{2, 500}});
    unknown->Item(1)->SetViewName(QStringLiteral("RCC"));
    QVERIFY_THROWS_EXCEPTION(AppError, control.ApplyImages(*unknown));
    // The failed call leaves no tag on cell 2.
    QVERIFY(control.Cell(2)->Tag().isEmpty());
}

void StepControlTest::dropsLandInTheCellUnderThePoint_data()
{
    QTest::addColumn<int>("drop");
    int k = 0;
    for (const cell_cases::Drop &d : cell_cases::Drops())
        QTest::newRow(d.name) << k++;
}

void StepControlTest::dropsLandInTheCellUnderThePoint()
{
    QFETCH(int, drop);
    const cell_cases::Drop &d = cell_cases::Drops().at(static_cast<std::size_t>(drop));
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 2);
    // The case's own layout is applied to a control that already has a 2 × 2 grid.
    control.SetCellLayout(d.columns, d.rows);
    // Icon 7 comes from the test folder, because TestIconFolder unloaded the library views.
    const PixelBuffer &icon = LibraryViews().Picture(7);

    // DropInBox returns the cell under (d.x, d.y); when d.cell matches none of 0 to 3, the loop
    // below requires every cell to stay empty.
    QCOMPARE(control.DropInBox(d.x, d.y, QStringLiteral("7;LFBS"), icon), d.cell);

    for (int i = 0; i < 4; ++i) {
        QCOMPARE(ShowsIcon(control, i, 7), i == d.cell);
        QCOMPARE(control.Cell(i)->Tag(), i == d.cell ? QStringLiteral("7;LFBS") : QString());
    }
}

void StepControlTest::aResizeDrawsTheTaggedIconAgain()
{
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 2);
    control.ApplyImages(*ViewPorts({{0, 2}}));
    // SetPicture replaces only the picture, so cell 0 shows icon 9 but keeps the tag of code 2.
    control.SetPicture(0, LibraryViews().Picture(9));
    QVERIFY(ShowsIcon(control, 0, 9));
    QCOMPARE(control.Cell(0)->Tag(), QStringLiteral("2;RMLO"));   // the tag stays

    control.resize(100, 120);
    // The resize redraws cell 0 from its tag, so icon 2 comes back, now 100 / 2 − 4 − 2 = 44
    // pixels wide.
    QVERIFY(ShowsIcon(control, 0, 2));
    QCOMPARE(control.Cell(0)->DrawingWidth(), 100 / 2 - 4 - 2);

    // A picture given without a tag is not drawn again.
    control.SetPicture(1, LibraryViews().Picture(9));
    control.resize(70, 88);
    QVERIFY(IsPlain(control.Cell(1)->Picture(), TestIconFolder::IconColour(9)));
    QVERIFY(control.Cell(1)->Picture().Width() != control.Cell(1)->DrawingWidth());
}

void StepControlTest::clearEmptiesEveryCell()
{
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 1);
    control.ApplyImages(*ViewPorts({{0, 0}, {1, 1}}));
    control.Clear();
    for (int i = 0; i < 4; ++i) {
        QVERIFY(control.Cell(i)->Picture().IsEmpty());
        QVERIFY(control.Cell(i)->Tag().isEmpty());
    }
    // Clear empties the cells but leaves the 2 × 1 layout and its divider in place.
    QVERIFY(control.IsCellShown(1));   // the grid stays
    QVERIFY(control.LineV().visible);
}

void StepControlTest::mouseMovesReachTheHostInTwips()
{
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 2);
    QSignalSpy moves(&control, &StepControl::MouseMove);
    QSignalSpy clicks(&control, &StepControl::Click);

    // Cell 3 stands at (540, 690) twips; its drawing area starts one pixel in.
    QTest::mouseMove(control.Cell(3), QPoint(3, 5));
    QTRY_VERIFY(!moves.isEmpty());
    QCOMPARE(moves.last().at(2).toFloat(), 540.0f + 2 * 15);
    QCOMPARE(moves.last().at(3).toFloat(), 690.0f + 4 * 15);

    moves.clear();
    // (34, 1) pixels on the control itself map straight to (510, 15) twips.
    QTest::mouseMove(&control, QPoint(34, 1));   // on the divider, bare surface
    QTRY_VERIFY(!moves.isEmpty());
    QCOMPARE(moves.last().at(2).toFloat(), 510.0f);
    QCOMPARE(moves.last().at(3).toFloat(), 15.0f);

    QTest::mouseClick(control.Cell(2), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(34, 1));
    // A click on a cell and a click on the bare surface each raise one Click.
    QCOMPARE(clicks.count(), 2);
}

void StepControlTest::aCellThatCannotBePlacedIsLoggedAndTheOthersStillAre()
{
    // Removing the log first means only this test's entries are counted below.
    QFile::remove(ErrorLogPath());
    StepControl control;
    SizeAsThumbnailHalf(control);
    control.SetCellLayout(2, 2);
    control.ApplyImages(*ViewPorts({{1, 1}, {2, 2}}));
    // A tag whose code is not a number makes redrawing cell 1 fail at the next resize.
    control.Cell(1)->SetTag(QStringLiteral("one;LCC"));
    control.resize(100, 120);
    QVERIFY(control.Cell(0)->geometry().width() == 46);
    // 690 twips are the 46 pixels of cell 0, so cell 1 got its new place before its tag failed.
    QCOMPARE(control.CellRect(1).width, 690);   // placed before the tag failed
    // Cell 2 is still redrawn after cell 1 has failed.
    QVERIFY(ShowsIcon(control, 2, 2));
    QCOMPARE(control.CellRect(3).left, 765);

    // Smaller than 8 pixels: the cells would get negative sizes.
    control.resize(6, 6);
    QCOMPARE(control.CellRect(0).width, 690);

    QFile log(ErrorLogPath());
    QVERIFY(log.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.filter(QStringLiteral("StepControl RescaleImageCell")).size(), lines.size());
    // One line for the bad tag at the earlier resize, then one for each of the four cells here,
    // all written by RescaleImageCell.
    QCOMPARE(lines.size(), 1 + 4);   // the bad tag, then each of the four cells
}

QTEST_MAIN(StepControlTest)
#include "StepControlTest.moc"
