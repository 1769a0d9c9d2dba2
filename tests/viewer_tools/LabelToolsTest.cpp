// Labels and shutters drawn with the mouse on the two-screen viewer:
// measurements against hand-computed figures, their numbers and lines,
// reshaping, Delete, text notes with arrows, and shutters of both kinds.

#include "ToolsDesk.h"

#include <AnnotationForm.h>
#include <DicomViewer.h>
#include <ImageAnnotations.h>
#include <ImageShutter.h>
#include <LabelPainter.h>
#include <MeasurementLabels.h>
#include <ScreenMouseTools.h>
#include <ViewerImage.h>
#include <ViewerLabel.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest/QTest>

using viewer::LabelKind::Ellipse;
using viewer::ViewerImage;
using viewer::ViewerLabel;

namespace {

class LabelTools : public ToolsDesk
{
protected:
    // The reader's labels of an image (after its annotation labels).
    static std::vector<std::shared_ptr<ViewerLabel>> readerLabels(const ViewerImage &image)
    {
        std::vector<std::shared_ptr<ViewerLabel>> labels;
        for (const auto &label : image.Labels())
            if (label->Tag() != viewer::AnnotationTag())
                labels.push_back(label);
        return labels;
    }
    static QStringList lines(const ViewerImage &image)
    {
        QStringList texts;
        for (const auto &line : viewer::MeasureLines(image))
            texts << line->Text();
        return texts;
    }
    // Draws a measurement of the current tool between two image points.
    void draw(QPointF from, QPointF to) { drag(0, at(0, from), at(0, to)); }
    // A press and release inside a label: grabs and marks it.
    void pick(QPointF imagePoint) { click(0, at(0, imagePoint)); }
    void pressDelete() { QTest::keyClick(&screen(0), Qt::Key_Delete); }
    QImage picture(int k)
    {
        QCoreApplication::processEvents();
        return screen(k).grab().toImage();
    }
};

const QString kRectangleText = QString::fromUtf8("(1) Area: 2 mm² SD: 22.42023 Mean: -26 Max: 6 Min: -58");

} // namespace

TEST_F(LabelTools, MeasurementsDrawnWithTheMouseGiveHandComputedFigures)
{
    const auto shown = showKnown(0);
    const int annotations = shown->Labels().Count();
    toolbarButton(0, 105);
    // Columns 2..5, rows 1..3 of 2 x (10c + r) - 100, 0.5 x 0.25 mm pixels.
    draw({2, 1}, {6, 4});
    auto mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]->LabelType(), viewer::LabelKind::Rectangle);
    EXPECT_EQ(mine[0]->Text(), kRectangleText);
    EXPECT_EQ(mine[0]->Tag(), QStringLiteral("105;%1;1").arg(annotations + 1));
    EXPECT_EQ(mine[1]->Text(), "1");
    EXPECT_EQ(mine[1]->Tag(), kRectangleText);
    EXPECT_EQ(QPointF(mine[1]->Left(), mine[1]->Top()), QPointF(2 - 50, 1 - 50));
    EXPECT_EQ(lines(*shown), QStringList({kRectangleText, "", ""}));

    // The same region as an ellipse: 36 pixel centres inside (see the
    // figures test without a screen), pi/4 x 8 x 6 x 0.125 mm² = 4.7.
    toolbarButton(0, 101);
    draw({10, 10}, {18, 16});
    mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(mine[2]->LabelType(), Ellipse);
    EXPECT_TRUE(mine[2]->Text().startsWith(QString::fromUtf8("(2) Area: 5 mm² SD: ")));
    const auto ellipse = viewer::MeasureRegion(*shown, *mine[2]);
    EXPECT_EQ(ellipse->pixelCount, 36);

    // A distance of 12 columns and 4 rows: sqrt(3² + 2²) = 3.6 mm.
    toolbarButton(0, 109);
    draw({1, 30}, {13, 34});
    mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 6u);
    EXPECT_EQ(mine[4]->Text(), "(3) 4 mm");
    EXPECT_EQ(lines(*shown), QStringList({kRectangleText, mine[2]->Text(), "(3) 4 mm"}));

    // A click without moving keeps nothing and numbers nothing.
    toolbarButton(0, 105);
    pick({150, 100});
    EXPECT_EQ(readerLabels(*shown).size(), 6u);
    EXPECT_EQ(viewer::GetNextLabelNumber(*shown), "4");
}

TEST_F(LabelTools, AGrabbedMeasurementIsReshapedByItsCornerAndRewritesItsLine)
{
    const auto shown = showKnown(0);
    toolbarButton(0, 105);
    draw({20, 20}, {60, 50});
    draw({100, 20}, {140, 50});
    const auto first = readerLabels(*shown)[0];
    // Bottom-right corner 10 right and 5 down.
    drag(0, at(0, {58, 48}), at(0, {68, 53}));
    EXPECT_EQ(QRectF(first->Left(), first->Top(), first->Width(), first->Height()), QRectF(20, 20, 50, 35));
    EXPECT_TRUE(first->Text().startsWith("(1) Area: "));
    const auto region = viewer::MeasureRegion(*shown, *first);
    EXPECT_EQ(first->Text(), viewer::RegionText("1", *region));
    EXPECT_EQ(lines(*shown)[0], first->Text());
    EXPECT_EQ(readerLabels(*shown).size(), 4u);
    EXPECT_EQ(viewer::NumberLabelOf(*shown, *first)->Left(), 20 - 50);
    // Top-left corner of the second, with the distance tool: reshaped too.
    toolbarButton(0, 109);
    const auto second = readerLabels(*shown)[2];
    drag(0, at(0, {102, 22}), at(0, {92, 12}));
    EXPECT_EQ(QRectF(second->Left(), second->Top(), second->Width(), second->Height()), QRectF(90, 10, 50, 40));
}

TEST_F(LabelTools, AnEndPointDraggedBeyondTheImageIsHeldAtItsEdge)
{
    const auto shown = showKnown(0);   // 200 x 150, 0.5 mm rows, 0.25 mm columns
    const auto endOf = [](const ViewerLabel &label) {
        return QPointF(label.Left() + label.Width(), label.Top() + label.Height());
    };
    // A distance drawn down and far off the screen, onto the other monitor.
    toolbarButton(0, 109);
    press(0, at(0, {20, 100}));
    moveTo(0, at(0, {20, 120}));
    moveTo(0, at(0, {20, 120}) + QPoint(0, 3000));
    ASSERT_TRUE(form().MouseTools().CurrentLabel());
    EXPECT_EQ(endOf(*form().MouseTools().CurrentLabel()), QPointF(at(0, {20, 150})));
    release(0, at(0, {20, 120}) + QPoint(0, 3000));
    auto mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]->Text(), "(1) 25 mm");   // 50 rows, not 3000
    EXPECT_EQ(endOf(*mine[0]), QPointF(20, 150));

    // A region drawn beyond the right and the bottom edge.
    toolbarButton(0, 105);
    press(0, at(0, {150, 100}));
    moveTo(0, at(0, {160, 110}));
    moveTo(0, at(0, {150, 100}) + QPoint(5000, 4000));
    EXPECT_EQ(endOf(*form().MouseTools().CurrentLabel()), QPointF(at(0, {200, 150})));
    release(0, at(0, {150, 100}) + QPoint(5000, 4000));
    mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(QRectF(mine[2]->Left(), mine[2]->Top(), mine[2]->Width(), mine[2]->Height()), QRectF(150, 100, 50, 50));

    // A grabbed corner pulled off the image stays on its edge too.
    toolbarButton(0, 109);
    drag(0, at(0, {20, 149}), at(0, {20, 149}) + QPoint(-800, 2000));
    EXPECT_EQ(QPointF(mine[0]->Left(), mine[0]->Top()), QPointF(20, 100));
    EXPECT_EQ(endOf(*mine[0]), QPointF(0, 150));
}

TEST_F(LabelTools, DeleteRemovesExactlyTheMarkedMeasurementAfterDeletesAndClearing)
{
    const auto shown = showKnown(0);
    toolbarButton(0, 105);
    for (int k = 0; k < 3; ++k)
        draw({20.0 + 50 * k, 20}, {60.0 + 50 * k, 50});
    auto mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 6u);
    const auto m1 = mine[0], m2 = mine[2], m3 = mine[4];

    pick({80, 30});   // inside measurement 2: marked
    EXPECT_EQ(m2->Mark(), 6);
    QTest::keyClick(&screen(0), Qt::Key_Backspace);   // only Delete deletes
    EXPECT_EQ(readerLabels(*shown).size(), 6u);
    pressDelete();
    mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(mine[0], m1);
    EXPECT_EQ(mine[2], m3);
    EXPECT_EQ(mine[3]->Text(), "3");
    EXPECT_EQ(viewer::GetNextLabelNumber(*shown), "4");

    // The positions in the tags are stale now; Delete still takes the marked one.
    pick({130, 30});
    pressDelete();
    mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0], m1);
    EXPECT_EQ(mine[1]->Text(), "1");
    EXPECT_EQ(viewer::GetNextLabelNumber(*shown), "2");

    // A press that hits no measurement: Delete removes nothing.
    pick({190, 140});
    pressDelete();
    EXPECT_EQ(readerLabels(*shown).size(), 2u);

    form().ClearLabels(0);
    const int annotations = shown->Labels().Count();
    EXPECT_EQ(annotations, viewer::AnnotationLabel::Count);
    draw({20, 80}, {60, 110});
    draw({100, 80}, {140, 110});
    mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 4u);
    EXPECT_EQ(mine[3]->Text(), "2");
    pick({30, 90});
    pressDelete();
    mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[0]->Tag().section(';', 2), "2");
    EXPECT_EQ(mine[1]->Text(), "2");
    EXPECT_EQ(shown->Labels().Count(), annotations + 2);   // no annotation label went
}

TEST_F(LabelTools, TextNotesWithArrowsAreAddedEditedAndMoved)
{
    // The right breast: notes go left of the click, arrows point left.
    const auto shown = show(0, mammograms[1]);
    ASSERT_EQ(shown->SideCode(), 6);
    toolbarButton(0, 100);
    QString offered;
    bool arrowsShown = false;
    messages->script = [&](QDialog &dialog) {
        auto &form = dynamic_cast<AnnotationForm &>(dialog);
        QCoreApplication::processEvents();
        offered = form.txt_anno()->text();
        arrowsShown = form.rb_arrow(1)->isVisible();
        QTest::keyClicks(form.txt_anno(), offered.isEmpty() ? "Mass" : " 2");
        if (arrowsShown)
            form.rb_arrow(1)->setChecked(true);
        QTest::mouseClick(form.btn_apply(), Qt::LeftButton);
        return int(dialog.result());
    };
    const QPoint p = screen(0).rect().center();
    click(0, p);
    EXPECT_EQ(messages->dialogs, 1);
    EXPECT_TRUE(arrowsShown);
    auto mine = readerLabels(*shown);
    ASSERT_EQ(mine.size(), 2u);
    const auto note = mine[0], arrow = mine[1];
    EXPECT_EQ(note->Text(), "Mass");
    EXPECT_EQ(note->Tag(), "TEXT");
    EXPECT_TRUE(note->ImageTied());
    EXPECT_DOUBLE_EQ(note->FontSize(), shown->Rows() / 100.0 * 1.5);
    const QPointF noteAt = screen(0).ImageToViewer(QPointF(note->Left(), note->Top()), 1);
    EXPECT_NEAR(noteAt.x(), p.x() - 175, 1.0);
    EXPECT_NEAR(noteAt.y(), p.y() - 150, 1.0);
    EXPECT_EQ(arrow->LabelType(), viewer::LabelKind::Arrow);
    EXPECT_EQ(arrow->Tag(), "ARROW");
    const QPointF arrowStart = screen(0).ImageToViewer(QPointF(arrow->Left(), arrow->Top()), 1);
    const QPointF arrowEnd =
        screen(0).ImageToViewer(QPointF(arrow->Left() + arrow->Width(), arrow->Top() + arrow->Height()), 1);
    EXPECT_NEAR(arrowStart.x(), p.x(), 1.0);
    EXPECT_NEAR(arrowEnd.x(), p.x() - 100, 1.0);
    EXPECT_NEAR(arrowEnd.y(), p.y() - 100, 1.0);

    // A click on the note without moving edits it, the arrow choice hidden.
    const QPoint onNote = noteAt.toPoint() + QPoint(5, 5);
    click(0, onNote);
    EXPECT_EQ(messages->dialogs, 2);
    EXPECT_EQ(offered, "Mass");
    EXPECT_FALSE(arrowsShown);
    EXPECT_EQ(note->Text(), "Mass 2");

    // Dragging it moves it and asks nothing.
    const double left = note->Left();
    drag(0, onNote, onNote + QPoint(30, 0));
    EXPECT_EQ(messages->dialogs, 2);
    EXPECT_NEAR(note->Left(), left + std::round(30 / shown->ActualZoom()), 1.0);

    // "Close" adds nothing.
    messages->script = [](QDialog &dialog) {
        QTest::mouseClick(dynamic_cast<AnnotationForm &>(dialog).btn_cancel(), Qt::LeftButton);
        return int(dialog.result());
    };
    click(0, p + QPoint(0, 200));
    EXPECT_EQ(DefaultAnnotationForm().Tag(), "CANCEL");
    EXPECT_EQ(readerLabels(*shown).size(), 2u);
}

TEST_F(LabelTools, ANewNoteShowsWholeOnThePictureWhereverItIsClicked)
{
    toolbarButton(0, 100);
    const QString text = QStringLiteral("Calcifications");
    messages->script = [&](QDialog &dialog) {
        auto &form = dynamic_cast<AnnotationForm &>(dialog);
        QTest::keyClicks(form.txt_anno(), text);
        QTest::mouseClick(form.btn_apply(), Qt::LeftButton);
        return int(dialog.result());
    };
    // The letters and their edges; the images are grey, the outline white.
    const auto isYellow = [](QRgb c) { return qRed(c) >= 128 && qGreen(c) >= 128 && qBlue(c) * 2 <= qRed(c); };
    for (const int k : {1, 0}) {
        const bool rightBreast = k == 1;
        int whole = 0;
        // Where clicks land, within the picture's edges (1 right, -1 left,
        // 0 the middle): in its middle the note keeps its place.
        const struct {
            const char *what;
            int across, down;
        } clicks[] = {{"middle", 0, 0},           {"near the top", 0, -1}, {"top left corner", -1, -1},
                      {"top right corner", 1, -1}, {"left edge", -1, 0},    {"right edge", 1, 0},
                      {"bottom left corner", -1, 1}, {"bottom right corner", 1, 1}};
        for (const auto &c : clicks) {
            SCOPED_TRACE(testing::Message() << (rightBreast ? "R" : "L") << " image, " << c.what);
            const auto shown = show(0, mammograms[k]);
            ASSERT_EQ(shown->SideCode() == 6, rightBreast);
            // The part of the screen that shows the image.
            const QRectF shownArea = QRectF(screen(0).ImageToViewer(QPointF(0, 0), 1),
                                            screen(0).ImageToViewer(QPointF(shown->Columns(), shown->Rows()), 1))
                                         .normalized()
                                     & QRectF(screen(0).ImageRect(1));
            const QPointF middle = shownArea.center();
            const double x = c.across == 0 ? middle.x() : c.across < 0 ? shownArea.left() + 10 : shownArea.right() - 10;
            const double y = c.down == 0 ? middle.y() : c.down < 0 ? shownArea.top() + 20 : shownArea.bottom() - 10;
            const QPoint p = QPointF(x, y).toPoint();
            click(0, p);
            const auto mine = readerLabels(*shown);
            ASSERT_EQ(mine.size(), 1u);
            const auto note = mine[0];
            const QRectF box(screen(0).ImageToViewer(QPointF(note->Left(), note->Top()), 1),
                             viewer::LabelPainter::TextSize(text, note->FontSize() * shown->ActualZoom()));
            EXPECT_TRUE(shownArea.adjusted(-0.5, -0.5, 0.5, 0.5).contains(box))
                << "box " << box.x() << "," << box.y() << " " << box.width() << "x" << box.height() << ", picture "
                << shownArea.x() << "," << shownArea.y() << " " << shownArea.width() << "x" << shownArea.height();
            if (c.across == 0 && c.down == 0) {
                EXPECT_NEAR(box.x(), p.x() + (rightBreast ? -175 : 75), 1.0);
                EXPECT_NEAR(box.y(), p.y() - 150, 1.0);
            }
            // The reader sees it: its yellow letters on the screen, on the picture.
            const QImage seen = picture(0);
            int inked = 0, offPicture = 0;
            for (int row = 0; row < seen.height(); ++row)
                for (int column = 0; column < seen.width(); ++column)
                    if (isYellow(seen.pixel(column, row)))
                        ++(shownArea.contains(QPointF(column + 0.5, row + 0.5)) ? inked : offPicture);
            // As many as the note in the middle inks (the background differs).
            if (c.across == 0 && c.down == 0)
                whole = inked;
            EXPECT_GT(inked, 0);
            EXPECT_GE(inked, whole * 8 / 10) << "yellow pixels of the note, " << whole << " in the middle";
            EXPECT_EQ(offPicture, 0);
        }
    }
}

TEST_F(LabelTools, TheNoteDialogOpensWholeOnThePointersMonitorEvenAtItsCorner)
{
    show(1, mammograms[0]);
    toolbarButton(0, 100);
    QRect dialogFrame, workArea;
    messages->script = [&](QDialog &dialog) {
        // The frame the window manager will add (none here) is counted as a
        // usual title bar and border.
        dialogFrame = QRect(dialog.pos(), dialog.size().grownBy(QMargins(2, 30, 2, 2)));
        return int(QDialog::Rejected);
    };
    const QPoint corners[] = {screen(1).rect().bottomRight() - QPoint(3, 3), QPoint(3, 3),
                              QPoint(screen(1).width() - 3, 3), QPoint(3, screen(1).height() - 3)};
    for (const QPoint &corner : corners) {
        SCOPED_TRACE(testing::Message() << corner.x() << "," << corner.y());
        const QPoint global = screen(1).mapToGlobal(corner);
        QCursor::setPos(global);
        workArea = QGuiApplication::screenAt(global)->availableGeometry();
        const int before = messages->dialogs;
        click(1, corner);
        ASSERT_EQ(messages->dialogs, before + 1);
        EXPECT_TRUE(workArea.contains(dialogFrame)) << dialogFrame.x() << "," << dialogFrame.y() << " "
                                                    << dialogFrame.width() << "x" << dialogFrame.height();
    }
}

TEST_F(LabelTools, ShuttersOfBothKindsAreDrawnAppliedClearedAndShownAgain)
{
    const auto shown = showKnown(0);
    shown->SetWindow(1000, 100000);   // every pixel grey, none black
    const auto value = [&](quint16 e) { return shown->Data().Attribute(0x0018, e).Value().value_or("-"); };
    const auto isBlack = [&](int k, QPoint p) { return picture(k).pixel(p) == qRgb(0, 0, 0); };

    toolbarButton(0, 106);
    draw({20, 10}, {120, 90});
    EXPECT_EQ(value(0x1600), "RECTANGULAR");
    EXPECT_EQ(value(0x1602), "20");
    EXPECT_EQ(value(0x1604), "120");
    EXPECT_EQ(value(0x1606), "10");
    EXPECT_EQ(value(0x1608), "90");
    EXPECT_TRUE(readerLabels(*shown).empty());   // a shutter is no label
    EXPECT_TRUE(isBlack(0, at(0, {10, 50})));
    EXPECT_FALSE(isBlack(0, at(0, {60, 50})));

    // Drawn leftwards and upwards: the same shutter.
    form().MouseTools().ClearShutter(*shown);
    draw({120, 90}, {20, 10});
    EXPECT_EQ(value(0x1602), "20");
    EXPECT_EQ(value(0x1608), "90");

    // Ten pixels wide: cleared.
    draw({20, 10}, {30, 90});
    EXPECT_EQ(value(0x1600), "-");
    EXPECT_FALSE(isBlack(0, at(0, {10, 50})));

    toolbarButton(0, 103);
    draw({50, 20}, {150, 120});
    EXPECT_EQ(value(0x1600), "CIRCULAR");
    EXPECT_EQ(value(0x1610), "70\\100");
    EXPECT_EQ(value(0x1612), "50");
    EXPECT_TRUE(isBlack(0, at(0, {55, 25})));   // a corner of the square, outside the circle
    EXPECT_FALSE(isBlack(0, at(0, {100, 70})));

    // Shown anew: in another grid, and large on the other screen.
    form().CustomFormats(0, 1, 2);
    QCoreApplication::processEvents();
    EXPECT_TRUE(isBlack(0, at(0, {55, 25})));
    EXPECT_FALSE(isBlack(0, at(0, {100, 70})));
    user().SetMouseFunction(110);
    QTest::mouseDClick(&screen(0), Qt::LeftButton, Qt::NoModifier, at(0, {100, 70}));
    ASSERT_EQ(screen(1).ImageCount(), 1);
    EXPECT_TRUE(isBlack(1, at(1, {55, 25})));
    EXPECT_FALSE(isBlack(1, at(1, {100, 70})));

    // A measurement pressed with a shutter tool is reshaped and gives the shutter.
    form().MouseTools().ClearShutter(*shown);
    toolbarButton(0, 105);
    draw({20, 20}, {80, 60});
    toolbarButton(0, 106);
    drag(0, at(0, {78, 58}), at(0, {88, 68}));
    EXPECT_EQ(value(0x1600), "RECTANGULAR");
    EXPECT_EQ(value(0x1604), "90");
    EXPECT_EQ(value(0x1608), "70");
}
