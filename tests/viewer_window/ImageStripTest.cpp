// The image strip of a study date with more buttons than it shows at once:
// the mouse wheel turned over it scrolls it sideways.
#include <ImagePool.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Turns the wheel `notches` clicks (positive: away from the reader) over
// `button`: a button takes no wheel turn, so the window system passes it on
// to the strip's viewport, where it is sent here.
void turnWheel(QWidget *button, int notches)
{
    QWidget *viewport = button->parentWidget()->parentWidget();
    const QPointF at(button->mapTo(viewport, button->rect().center()));
    QWheelEvent wheel(at, QPointF(viewport->mapToGlobal(at.toPoint())), QPoint(), QPoint(0, 120 * notches),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
}

TEST(ImageStrip, TheWheelScrollsAStripOfSevenButtonsSideways)
{
    ImagePool strip;
    for (int k = 0; k < 7; ++k)
        strip.LoadNewImageInstance()->SetCaption(QStringLiteral("V%1").arg(k + 1));
    strip.UpdateScrollMaximum();
    // Room for four and a half buttons, as the Views pane has.
    const int pitch = strip.Button(2)->x() - strip.Button(1)->x();
    strip.resize(pitch * 9 / 2, strip.Button(1)->height() + 20);
    strip.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&strip));
    QScrollBar *sideways = strip.findChild<QScrollArea *>()->horizontalScrollBar();
    ASSERT_GT(sideways->maximum(), 0) << "the strip does not show every button";
    ASSERT_EQ(sideways->value(), 0);

    const struct {
        QWidget *over;
        int notches;
        bool further;   // the strip moves on to the later buttons
    } turns[] = {{strip.Button(2), -1, true}, {strip.Button(3), -1, true}, {strip.Button(4), 1, false}};
    for (const auto &turn : turns) {
        const int before = sideways->value();
        turnWheel(turn.over, turn.notches);
        if (turn.further)
            EXPECT_GT(sideways->value(), before) << "a turn towards the reader shows later buttons";
        else
            EXPECT_LT(sideways->value(), before) << "a turn away shows earlier buttons";
    }

    // Turned on to the end, the last button shows whole.
    for (int k = 0; k < 20; ++k)
        turnWheel(strip.Button(5), -1);
    EXPECT_EQ(sideways->value(), sideways->maximum());
    QWidget *viewport = strip.findChild<QScrollArea *>()->viewport();
    const QRect last(strip.Button(7)->mapTo(viewport, QPoint(0, 0)), strip.Button(7)->size());
    EXPECT_TRUE(viewport->rect().contains(last));
}

} // namespace
