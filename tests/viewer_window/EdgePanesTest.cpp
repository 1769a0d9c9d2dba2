// The edges of the dark mode watched on a window of the test's own, with
// panes docked at its left, right and bottom and hidden: the pointer is moved
// with the platform's cursor, and its rest is timed on the real clock. The
// pointer is looked at when it moves and when a rest is due, never while it
// is still.
#include <DockingPaneManager.h>
#include <EdgePanes.h>

#include <QBoxLayout>
#include <QHash>
#include <QCursor>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <ostream>

// Rectangles in failures as x,y wxh.
void PrintTo(const QRect &rect, std::ostream *out)
{
    *out << rect.x() << "," << rect.y() << " " << rect.width() << "x" << rect.height();
}

namespace {

class EdgePanesOnAWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto *images = new QWidget;
        auto *layout = new QHBoxLayout(images);
        layout->setContentsMargins(0, 0, 0, 0);
        cell = new QWidget(images);
        layout->addWidget(cell);
        window.setCentralWidget(images);
        const struct {
            Qt::DockWidgetArea area;
            const char *name;
        } docks[] = {{Qt::LeftDockWidgetArea, "Left"}, {Qt::RightDockWidgetArea, "Right"},
                     {Qt::BottomDockWidgetArea, "Bottom"}};
        for (const auto &dock : docks) {
            auto *pane = new QDockWidget(QString::fromLatin1(dock.name), &window);
            pane->setObjectName(QString::fromLatin1(dock.name));
            auto *content = new QWidget;
            auto *column = new QVBoxLayout(content);
            auto *button = new QPushButton(QStringLiteral("Tool"), content);
            button->setObjectName(QString::fromLatin1(dock.name) + QStringLiteral("Tool"));
            button->setMinimumSize(90, 60);
            column->addWidget(button);
            pane->setWidget(content);
            window.addDockWidget(dock.area, pane);
            panes.Add(pane);
        }
        window.setGeometry(100, 100, 1000, 700);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        for (int id = 1; id <= panes.PaneCount(); ++id)
            panes.SetHidden(id, true);

        edges = new EdgePanes(window, panes);
        // Where the real cursor is, counted: each count is one look.
        edges->SetPointerSource([this]() -> std::optional<QPoint> {
            ++looks;
            const QPoint at = window.mapFromGlobal(QCursor::pos());
            return window.rect().contains(at) ? std::optional<QPoint>(at) : std::nullopt;
        });
        moveTo(cell, window.rect().center());
    }
    void TearDown() override
    {
        edges->Stop();
        ASSERT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton) << "a button is left pressed";
    }

    // Moves the cursor to `at` (window coordinates) over `widget`.
    void moveTo(QWidget *widget, QPoint at) { QTest::mouseMove(widget, widget->mapFrom(&window, at)); }
    // Lets queued looks run; true when the pointer was looked at since `before`.
    bool lookedSince(int before) { return QTest::qWaitFor([&] { return looks > before; }, 2000); }

    DockingPaneManager panes;   // outlives the window, whose edges return the panes' windows
    QMainWindow window;
    QWidget *cell = nullptr;
    EdgePanes *edges = nullptr;   // the window's child
    int looks = 0;
};

TEST_F(EdgePanesOnAWindow, NothingLooksAtThePointerWhileItIsStill)
{
    edges->Start();
    QTest::qWait(100);
    int before = looks;
    QTest::qWait(1000);
    EXPECT_EQ(looks, before) << "the pointer is still over the images";

    moveTo(cell, window.rect().center() + QPoint(20, 10));
    EXPECT_TRUE(lookedSince(before)) << "a move is looked at";

    edges->Stop();
    before = looks;
    moveTo(cell, window.rect().center());
    QTest::qWait(400);
    EXPECT_EQ(looks, before) << "out of the dark mode nothing is watched";
}

TEST_F(EdgePanesOnAWindow, EachEdgeBringsItsPaneAfterARestAndMovesOverThePaneKeepIt)
{
    const struct {
        RevealEdge edge;
        QPoint at;
        int pane;
    } cases[] = {{RevealEdge::Left, QPoint(1, 350), 1},
                 {RevealEdge::Right, QPoint(998, 200), 2},
                 {RevealEdge::Bottom, QPoint(500, 698), 3}};
    edges->Start();
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        QElapsedTimer sinceMove;
        sinceMove.start();
        moveTo(cell, c.at);
        ASSERT_TRUE(QTest::qWaitFor([&] { return edges->Shown() == c.edge; }, 3000));
        EXPECT_GE(sinceMove.elapsed(), EdgeReveal::kRestMs) << "only a resting pointer brings a pane";
        QWidget *overlay = edges->Overlay();
        ASSERT_TRUE(overlay && overlay->isVisible());
        auto *tool = overlay->findChild<QPushButton *>(panes.Pane(c.pane)->objectName() + QStringLiteral("Tool"));
        ASSERT_TRUE(tool) << "the pane's window is lent to the overlay";

        // The pane coming out under the pointer is an enter of the pointer
        // into it, looked at once; then nothing runs.
        QTest::qWait(100);
        int before = looks;
        QTest::qWait(600);
        EXPECT_EQ(looks, before) << "the pane is out and the pointer still";

        // Moves over the lent window are looked at, and keep the pane.
        moveTo(tool, tool->mapTo(&window, tool->rect().center()));
        EXPECT_TRUE(lookedSince(before));
        EXPECT_EQ(edges->Shown(), c.edge);

        moveTo(cell, window.rect().center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return edges->Shown() == RevealEdge::None; }, 2000));
        EXPECT_FALSE(panes.IsLent(c.pane));
    }
}

TEST_F(EdgePanesOnAWindow, TheEdgeAgainstTheOtherMonitorIsWiderThanTheDesksOuterEdge)
{
    // The window fills the left monitor: its right edge lies against the
    // right monitor, its left and bottom edges are the desk's own.
    QScreen *left = QGuiApplication::screens().at(0);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    window.setGeometry(left->geometry());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.geometry() == left->geometry(); }, 2000));
    const QSize size = window.size();
    qint64 now = 0;
    std::optional<QPoint> pointer;
    edges->SetClock([&] { return now; });
    edges->SetPointerSource([&] { return pointer; });
    edges->Start();
    const auto restAt = [&](QPoint at) {
        pointer = at;
        edges->Look();
        now += EdgeReveal::kRestMs;
        edges->Look();
        const RevealEdge shown = edges->Shown();
        pointer = window.rect().center();
        edges->Look();
        return shown;
    };
    EXPECT_EQ(restAt(QPoint(size.width() - EdgeReveal::kSharedEdgePixels, size.height() / 2)), RevealEdge::Right);
    EXPECT_EQ(restAt(QPoint(size.width() - EdgeReveal::kSharedEdgePixels - 1, size.height() / 2)), RevealEdge::None);
    EXPECT_EQ(restAt(QPoint(EdgeReveal::kEdgePixels, size.height() / 2)), RevealEdge::None);
    EXPECT_EQ(restAt(QPoint(size.width() / 2, size.height() - 1 - EdgeReveal::kEdgePixels)), RevealEdge::None);
    EXPECT_EQ(restAt(QPoint(EdgeReveal::kEdgePixels - 1, size.height() / 2)), RevealEdge::Left);
}

TEST_F(EdgePanesOnAWindow, ARevealedPaneShowsItsButtonsWhereTheyLayDockedEveryTime)
{
    // As in the viewer: the side panes reach from top to bottom, the bottom
    // row of two panes lies between them.
    window.setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    window.setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);
    auto *second = new QDockWidget(QStringLiteral("Second"), &window);
    second->setObjectName(QStringLiteral("Second"));
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->addStretch(1);
    auto *tool = new QPushButton(QStringLiteral("Tool"), content);
    tool->setObjectName(QStringLiteral("SecondTool"));
    tool->setMinimumSize(120, 40);
    column->addWidget(tool);
    second->setWidget(content);
    window.splitDockWidget(panes.Pane(3), second, Qt::Horizontal);
    panes.Add(second);
    for (int id = 1; id <= panes.PaneCount(); ++id)
        panes.SetHidden(id, false);
    window.resizeDocks({panes.Pane(3), second}, {200, 300}, Qt::Horizontal);
    const QStringList tools{"LeftTool", "RightTool", "BottomTool", "SecondTool"};
    // Where the reader sees each button with the panes docked.
    QHash<QString, QRect> docked;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::processEvents();
        for (const QString &name : tools) {
            auto *button = window.findChild<QPushButton *>(name);
            if (!button || !button->isVisible())
                return false;
            docked[name] = QRect(button->mapTo(&window, QPoint(0, 0)), button->size());
        }
        return true;
    }, 2000));
    ASSERT_GT(docked["BottomTool"].left(), docked["LeftTool"].right()) << "the bottom row lies between the sides";
    for (int id = 1; id <= panes.PaneCount(); ++id)
        panes.SetHidden(id, true);

    qint64 now = 0;
    std::optional<QPoint> pointer;
    edges->SetClock([&] { return now; });
    edges->SetPointerSource([&] { return pointer; });
    edges->Start();
    const QSize size = window.size();
    const struct {
        RevealEdge edge;
        QPoint at;
        QStringList tools;
    } cases[] = {{RevealEdge::Bottom, QPoint(size.width() / 2, size.height() - 1), {"BottomTool", "SecondTool"}},
                 {RevealEdge::Left, QPoint(0, size.height() / 2), {"LeftTool"}},
                 {RevealEdge::Right, QPoint(size.width() - 1, size.height() / 2), {"RightTool"}}};
    // Twice: a window lent and given back is shown at the same place again.
    for (int round = 0; round < 2; ++round)
        for (const auto &c : cases) {
            SCOPED_TRACE(static_cast<int>(c.edge) * 10 + round);
            pointer = c.at;
            edges->Look();
            now += EdgeReveal::kRestMs;
            edges->Look();
            ASSERT_EQ(edges->Shown(), c.edge);
            QWidget *overlay = edges->Overlay();
            ASSERT_TRUE(overlay);
            QCoreApplication::processEvents();
            for (const QString &name : c.tools) {
                auto *button = overlay->findChild<QPushButton *>(name);
                ASSERT_TRUE(button) << qPrintable(name);
                EXPECT_EQ(QRect(button->mapTo(&window, QPoint(0, 0)), button->size()), docked[name])
                    << qPrintable(name);
            }
            pointer = window.rect().center();
            edges->Look();
            ASSERT_EQ(edges->Shown(), RevealEdge::None);
        }

    // The window narrows while the bottom row shows: the docked places are
    // gone, and the row is laid out anew inside the window.
    pointer = cases[0].at;
    edges->Look();
    now += EdgeReveal::kRestMs;
    edges->Look();
    ASSERT_EQ(edges->Shown(), RevealEdge::Bottom);
    window.resize(760, window.height());
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.width() == 760; }, 2000));
    pointer = QPoint(380, window.height() - 1);
    edges->Look();
    ASSERT_EQ(edges->Shown(), RevealEdge::Bottom);
    QWidget *overlay = edges->Overlay();
    ASSERT_TRUE(overlay);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.rect().contains(overlay->geometry()));
    for (const QString &name : cases[0].tools) {
        auto *button = overlay->findChild<QPushButton *>(name);
        ASSERT_TRUE(button) << qPrintable(name);
        EXPECT_TRUE(overlay->rect().contains(QRect(button->mapTo(overlay, QPoint(0, 0)), button->size())))
            << qPrintable(name);
    }
}

TEST_F(EdgePanesOnAWindow, APaneHeldByAPressedButtonGoesWhenItIsReleasedAwayFromIt)
{
    edges->Start();
    moveTo(cell, QPoint(1, 300));
    ASSERT_TRUE(QTest::qWaitFor([&] { return edges->Shown() == RevealEdge::Left; }, 3000));
    auto *tool = edges->Overlay()->findChild<QPushButton *>(QStringLiteral("LeftTool"));
    ASSERT_TRUE(tool);
    QTest::mousePress(tool, Qt::LeftButton);
    // Dragged away with the button down: the pane stays.
    QCursor::setPos(window.mapToGlobal(window.rect().center()));
    QTest::qWait(400);
    EXPECT_EQ(edges->Shown(), RevealEdge::Left);

    // The release reaches the lent window's button: the pane goes.
    QTest::mouseRelease(tool, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return edges->Shown() == RevealEdge::None; }, 2000));
}

} // namespace
