// The viewer's main road on two screens: a patient with three exams opened
// through the patient manager, its images put on the screens from the image
// strips by click and drag and by the view ports, the image commands on the
// selected image, the window presets and labels, the history of a view
// through the prior exams, and keys that are not UIDs.
#include "WorkstationFixture.h"

#include <ComparsionExam.h>
#include <ImagePool.h>
#include <PatientManagerForm.h>
#include <PopupControl.h>
#include <ViewsForm.h>
#include <cPatientItems.h>

#include <AppState.h>
#include <DecodedImageCache.h>
#include <DicomViewer.h>
#include <ErrorLog.h>
#include <ImageAnnotations.h>
#include <ViewerGlobals.h>
#include <ViewerImage.h>
#include <ViewerLabel.h>
#include <ToolbarForm.h>
#include <ViewportForm.h>
#include <PatternInfoForm.h>
#include <StripDropFilter.h>
#include <cUser.h>
#include <cViewPort.h>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <QDockWidget>
#include <QDropEvent>
#include <QMimeData>
#include <QFile>
#include <QAction>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>
#include <QtTest/QTest>

using fixtures::DicomFixtureBuilder;
using viewer::DicomViewer;
using viewer::ViewerImage;

namespace {

// Oldest first; SetUp opens JD-1 at kCurrent, and the others appear as prior tabs of the same
// patient.
const QDate kOldest(2020, 1, 9), kPrior(2022, 5, 3), kCurrent(2024, 5, 7);

// Registers three four-image studies for JD-1 and one two-image study for AS-2, logs in and opens
// JD-1's current exam; the helpers then reach screens, panes and strip buttons by date and view.
class ViewerRoad : public WorkstationFixture
{
protected:
    void SetUp() override
    {
        WorkstationFixture::SetUp();
        exams = {{kOldest, RegisteredStore::study("JD-1", "DOE^JANE", kOldest, 4)},
                 {kPrior, RegisteredStore::study("JD-1", "DOE^JANE", kPrior, 4)},
                 {kCurrent, RegisteredStore::study("JD-1", "DOE^JANE", kCurrent, 4)}};
        ann = RegisteredStore::study("AS-2", "SMITH^ANN", QDate(2023, 1, 1), 2);
        // AS-2's images go first, then each JD-1 exam; all are registered in a single call.
        std::vector<DicomFixtureBuilder> all = ann;
        for (const auto &[date, images] : exams)
            all.insert(all.end(), images.begin(), images.end());
        ASSERT_TRUE(store->registerImages(all));
        confirmPatternToday();
        ASSERT_TRUE(login());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&viewer()));
        // Opens the patient the way a reader does, by double-clicking its row in the patient
        // manager.
        open("JD-1", kCurrent);
        ASSERT_TRUE(gPatients && gPatients->Exists(QStringLiteral("JD-1")));
    }

    ViewportForm &viewer() { return DefaultViewportForm(); }
    // Screen 0 is the left screen and 1 the right one, as the tests below treat them.
    DicomViewer &screen(int k) { return *viewer().dv1(k); }
    ViewsForm &pane(const QString &patientId = QStringLiteral("JD-1"))
    {
        return *gPatients->Item(gPatients->PositionOf(patientId))->ViewPane();
    }
    void open(const QString &patientId, const QDate &date)
    {
        // A fatal gtest assertion inside a void helper returns only from the helper, so a missing
        // row fails the test but the caller keeps running.
        const int row = rowOf(patientId, date);
        ASSERT_GT(row, 0);
        DefaultPatientManagerForm().lvStudies_DblClick(row, 1);
    }
    // The builder of an exam's image of a view ("RCC", ...).
    const DicomFixtureBuilder &image(const QDate &date, const QString &view)
    {
        // Matches laterality (0020,0062) plus view position (0018,5101): "R" + "CC" gives "RCC";
        // exams.at throws std::out_of_range for an unknown date.
        for (const auto &builder : exams.at(date))
            if (builder.value(0x0020, 0x0062) + builder.value(0x0018, 0x5101) == view)
                return builder;
        throw std::runtime_error("no such view");
    }
    static QString keyOf(const DicomFixtureBuilder &b)
    {
        // Builds the key as patient ID (0010,0020), study UID and instance UID joined by ';', e.g.
        // "JD-1;<study>;<instance>".
        return b.value(0x0010, 0x0020) + ';' + b.studyUidValue() + ';' + b.instanceUidValue();
    }
    QString key(const QDate &date, const QString &view) { return keyOf(image(date, view)); }
    QString uid(const QDate &date, const QString &view) { return image(date, view).instanceUidValue(); }
    // An image without an instance UID yields an empty string, so comparisons fail rather than
    // throw.
    static QString uidOf(const ViewerImage &shown) { return shown.Data().InstanceUID().value_or(QString()); }
    QStringList shownUids(int k)
    {
        QStringList uids;
        // Screen images are numbered from 1.
        for (int i = 1; i <= screen(k).ImageCount(); ++i)
            uids << uidOf(*screen(k).Image(i));
        return uids;
    }
    // The strip button of an exam's view, found by its caption.
    ImageButton *button(const QDate &date, const QString &view, const QString &patientId = QStringLiteral("JD-1"))
    {
        ViewsForm &views = pane(patientId);
        // A date with no tab gives a null strip; the loop condition then skips the search and
        // nullptr is returned.
        ImagePool *strip = views.ImagePoolOfTab(views.FindViewControlByDate(date));
        // Matching the view followed by CR LF keeps "RML" from matching an "RMLO" caption.
        for (int k = 1; strip && k <= strip->ButtonCount(); ++k)
            if (strip->Button(k)->Caption().startsWith(view + "\r\n"))
                return strip->Button(k);
        return nullptr;
    }
    static QString label(const ViewerImage &shown, int position)
    {
        return shown.Labels().Item(position)->Text();
    }
    QString logText()
    {
        QFile log(ErrorLogPath());
        // An unreadable log gives an empty string, so contains/count checks fail instead of
        // crashing.
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    // JD-1's builders per exam date; image() searches them by view.
    std::map<QDate, std::vector<DicomFixtureBuilder>> exams;
    std::vector<DicomFixtureBuilder> ann;
};

} // namespace

TEST_F(ViewerRoad, TheOpenedPatientsExamsAreFiledAndItsImagesDecodedAhead)
{
    ViewsForm &views = pane();
    // One tab for each of JD-1's three exams.
    ASSERT_EQ(views.TabCount(), 3);
    EXPECT_EQ(viewer().PaneManager().AttachedWindow(gViewsPaneId), &views);
    EXPECT_EQ(viewer().ViewsPane()->windowTitle(), QStringLiteral("Views"));
    ComparsionExam *dates = views.CompExamPane();
    EXPECT_EQ(dates->GetComparsionDate(0), kCurrent);
    EXPECT_EQ(dates->GetComparsionDate(1), kPrior);
    // With three exams, old and oldest both fall on kOldest, as in the "three" case of the
    // comparison dates.
    EXPECT_EQ(dates->GetComparsionDate(2), kOldest);
    EXPECT_EQ(dates->GetComparsionDate(3), kOldest);
    EXPECT_TRUE(button(kCurrent, "RCC") && button(kPrior, "LMLO") && button(kOldest, "RMLO"));

    // Opening the patient again (nothing new) still decodes its images ahead.
    auto &cache = viewer::DecodedImageCache::Instance();
    // Waiting before Clear keeps a decode still in flight from landing in the cache after it was
    // emptied.
    cache.WaitForAll();
    cache.Clear();
    const int before = cache.EntryCount();
    open("JD-1", kPrior);
    // 12 = 3 exams × 4 images: reopening queues one decode for every image, even with nothing new.
    EXPECT_EQ(cache.EntryCount() - before, 12);
    // Lets the queued decodes finish before teardown.
    cache.WaitForAll();
}

TEST_F(ViewerRoad, AStripClickShowsTheImageAloneOnTheLeftUnlessOnlyTheRightShowsIt)
{
    button(kCurrent, "RCC")->click();
    ASSERT_EQ(shownUids(0), QStringList{uid(kCurrent, "RCC")});
    // Rows × columns of 1 means a single cell holding the image.
    EXPECT_EQ(screen(0).Rows() * screen(0).Columns(), 1);
    EXPECT_EQ(screen(1).ImageCount(), 0);

    // Two images on the right, in a 2 x 2 grid: a click on the second makes
    // it fill the right screen; the left keeps its image.
    viewer().ShowImage(1, key(kCurrent, "RMLO"), 1, nullptr);
    // A third argument of 1 clears the screen first and 0 appends, so the right screen now holds
    // RMLO then LCC.
    viewer().ShowImage(1, key(kCurrent, "LCC"), 0, nullptr);
    // Arguments are screen, rows and columns: a 2 × 2 grid on the right screen.
    viewer().CustomFormats(1, 2, 2);
    button(kCurrent, "LCC")->click();
    // Image indexes are 1-based: 2 is LCC, the image clicked on the strip.
    EXPECT_EQ(screen(1).CurrentIndex(), 2);
    EXPECT_EQ(screen(1).Rows(), 1);
    EXPECT_EQ(screen(1).Columns(), 1);
    const auto filling = screen(1).Image(2);
    EXPECT_EQ(filling->CellSize(), screen(1).size());
    EXPECT_DOUBLE_EQ(filling->Zoom(), filling->FittedZoom()) << "fitted to the whole screen";
    EXPECT_EQ(shownUids(1), (QStringList{uid(kCurrent, "RMLO"), uid(kCurrent, "LCC")}));
    EXPECT_EQ(shownUids(0), QStringList{uid(kCurrent, "RCC")});

    // Shown on both screens: the left shows it alone again.
    viewer().ShowImage(0, key(kCurrent, "LCC"), 0, nullptr);
    // LCC now shows on both screens, so the click goes to the left again and the right keeps its
    // two images.
    button(kCurrent, "LCC")->click();
    EXPECT_EQ(shownUids(0), QStringList{uid(kCurrent, "LCC")});
    EXPECT_EQ(screen(1).ImageCount(), 2);
}

TEST_F(ViewerRoad, AStripButtonDraggedWithTheRightButtonGoesToTheFirstFreeCell)
{
    int drags = 0;
    // Stands in for a real drag: each drag start drops the source button straight onto the right
    // screen, and the counter shows how many were started.
    pane().SetDragStarter([&](QPushButton &source) {
        ++drags;
        viewer().dv1_DragDrop(1, &source);
    });
    viewer().CustomFormats(1, 2, 2);

    QTest::mouseClick(button(kPrior, "RCC"), Qt::LeftButton);
    EXPECT_EQ(drags, 0) << "the left button starts no drag";

    const QStringList views{"RCC", "LCC", "RMLO", "LMLO"};
    for (const QString &view : views) {
        QTest::mousePress(button(kPrior, view), Qt::RightButton);
        // While the right button is down, the strip's drag source carries the pressed button's
        // Tag.
        EXPECT_EQ(pane().pb_drag()->property("Tag").toString(), button(kPrior, view)->Tag());
        QTest::mouseRelease(button(kPrior, view), Qt::RightButton);
    }
    EXPECT_EQ(drags, 4);
    QStringList expected;
    for (const QString &view : views)
        expected << uid(kPrior, view);
    // Four drops fill the four free cells of the 2 × 2 grid in order.
    EXPECT_EQ(shownUids(1), expected);

    // An image the screen shows already changes nothing.
    QTest::mousePress(button(kPrior, "LCC"), Qt::RightButton);
    QTest::mouseRelease(button(kPrior, "LCC"), Qt::RightButton);
    EXPECT_EQ(shownUids(1), expected);

    // Every cell taken: the dropped image replaces the last one.
    QTest::mousePress(button(kCurrent, "RCC"), Qt::RightButton);
    QTest::mouseRelease(button(kCurrent, "RCC"), Qt::RightButton);
    // With all four cells taken, the prior LMLO in the last cell gives way to the current RCC.
    expected.last() = uid(kCurrent, "RCC");
    EXPECT_EQ(shownUids(1), expected);
    EXPECT_EQ(screen(0).ImageCount(), 1) << "the left click showed the prior RCC there";

    // Only the strip's drag source is accepted.
    QPushButton stranger;
    // The right Tag alone is not enough: a button other than the strip's drag source is refused.
    stranger.setProperty("Tag", key(kCurrent, "LCC"));
    viewer().dv1_DragDrop(1, &stranger);
    EXPECT_EQ(shownUids(1), expected);
}

TEST_F(ViewerRoad, InTheDarkModeAStripImageDroppedOnTheWindowsOuterPixelsGoesToTheNearestScreen)
{
    // A drop made up here has no drag behind it: its source is the strip's.
    StripDropFilter::SetSourceOf([&](const QDropEvent &) -> QObject * { return pane().pb_drag(); });
    // RAII reset, so the source hook is cleared even when an ASSERT leaves the test early.
    struct Restore {
        ~Restore() { StripDropFilter::SetSourceOf({}); }
    } restore;
    EdgePanes &edges = viewer().PanesAtEdges();
    qint64 now = 0;
    std::optional<QPoint> pointer;
    // Injected clock and pointer let the test drive the edge reveal without real time or mouse.
    edges.SetClock([&] { return now; });
    edges.SetPointerSource([&] { return pointer; });
    // Enters the dark mode, which hides every pane.
    viewer().ShowHidePanes();
    ASSERT_TRUE(gPanesHidden);
    // 4 × 4 grids give 16 cells per screen; the cases drop 8 images on the left and 6 on the
    // right, so each drop appends and none replaces.
    viewer().CustomFormats(0, 4, 4);
    viewer().CustomFormats(1, 4, 4);

    // The drag as the window system hands it over: to the window, whose
    // widget under the point that takes drops gets it (not the widget the
    // test picks). It enters where it starts, on a strip button of the row
    // shown at the bottom (else in the middle of the left screen), and is
    // dropped at `at`.
    const auto dropAt = [&](QPoint at, const QString &tag) {
        QWindow *window = viewer().windowHandle();
        pane().pb_drag()->setProperty("Tag", tag);
        QMimeData data;
        // The payload carries the key under the viewer's own drag MIME type.
        data.setData(ViewsForm::DragMimeType(), tag.toUtf8());
        QWidget *start = &screen(0);
        // The last visible RCC button of the three exams wins; with no strip shown the drag starts
        // in the middle of the left screen.
        for (const QDate &exam : {kCurrent, kPrior, kOldest})
            if (QWidget *strip = button(exam, "RCC"); strip->isVisible())
                start = strip;
        // Maps to viewer coordinates, which are the window's, since the events are sent to its
        // window.
        const QPoint from = start->mapTo(&viewer(), start->rect().center());
        QDragEnterEvent enter(from, Qt::CopyAction, &data, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        // A refused move means nothing will be dropped there; the leave event ends the drag, as
        // the window system would.
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QCoreApplication::sendEvent(window, &leave);
            return;
        }
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::RightButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
    };

    const QSize size = viewer().size();
    const int w = size.width(), h = size.height();
    // Rest points indexed by c.rest: 0 unused, 1 bottom middle, 2 left middle, 3 right middle.
    const QPoint rests[] = {QPoint(), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)};
    const char *const restNames[] = {"none", "bottom", "left", "right"};
    const struct {
        int rest;       // the pane shown over the images: 0 none, 1 the bottom row (the strips'), 2 left, 3 right
        QPoint at;      // window coordinates
        int screen;     // -1: nothing is dropped
        QDate exam;
        const char *view;
    } drops[] = {
        {0, QPoint(0, h / 2), 0, kCurrent, "RCC"},
        {0, QPoint(w - 1, h / 3), 1, kCurrent, "LCC"},
        {0, QPoint(w / 4, 0), 0, kCurrent, "RMLO"},
        {0, QPoint(w * 3 / 4, h - 1), 1, kCurrent, "LMLO"},
        {0, QPoint(300, h / 2), 0, kPrior, "RCC"},
        // The row the drag comes from lies over the bottom outer pixels and corners.
        {1, QPoint(w * 3 / 4, h - 1), 1, kPrior, "LCC"},
        {1, QPoint(w / 4, h - 1), 0, kPrior, "RMLO"},
        {1, QPoint(0, h - 1), 0, kPrior, "LMLO"},
        {1, QPoint(w - 1, h - 1), 1, kOldest, "RCC"},
        {1, QPoint(0, 400), 0, kOldest, "LCC"},
        {1, QPoint(w / 2, h - 40), -1, kOldest, "RMLO"},
        // A toolbar shown at the side lies over that side's outer pixels.
        {2, QPoint(0, 400), 0, kOldest, "RMLO"},
        {2, QPoint(0, 5), 0, kOldest, "LMLO"},
        {2, QPoint(20, 400), -1, kCurrent, "RCC"},
        {3, QPoint(w - 1, 400), 1, kCurrent, "RCC"},
        {3, QPoint(w - 1, 5), 1, kPrior, "RCC"},
    };
    for (const auto &c : drops) {
        SCOPED_TRACE(testing::Message() << "dropped at " << c.at.x() << "," << c.at.y() << " with "
                                        << restNames[c.rest] << " shown");
        // The pane comes by a rest at its edge and stays while the drag lasts.
        pointer = c.rest ? std::optional<QPoint>(rests[c.rest]) : std::nullopt;
        // Two looks kEdgeRest apart form a rest that brings up the pane; with no pointer (rest 0)
        // nothing comes up.
        edges.Look();
        now += EdgeReveal::kRestMs;
        edges.Look();
        ASSERT_EQ(edges.Shown() != RevealEdge::None, c.rest != 0);
        // Snapshot of both screens so that each drop must add exactly one image, and only to its
        // own screen.
        const QStringList before[2] = {shownUids(0), shownUids(1)};
        dropAt(c.at, key(c.exam, c.view));
        QCoreApplication::processEvents();
        for (int k = 0; k < 2; ++k) {
            const QStringList shown = shownUids(k);
            const bool itsScreen = k == c.screen;
            // A screen of -1 matches neither k, so both screens must keep their counts.
            EXPECT_EQ(shown.size(), before[k].size() + (itsScreen ? 1 : 0)) << "images on screen " << k;
            if (itsScreen) {
                // Compared as std::string so a failure prints both UIDs.
                EXPECT_EQ(shown.value(shown.size() - 1).toStdString(), uid(c.exam, c.view).toStdString());
            }
        }
        // Moves the pointer to the middle so the shown pane goes before the next case.
        pointer = viewer().rect().center();
        edges.Look();
        QCoreApplication::processEvents();
    }
}

TEST_F(ViewerRoad, ViewPortsInvertFlipZoomAndPlaceTheImageInItsCell)
{
    cViewPort port;
    // Inverse video, flip and full resolution, each checked on the shown image below.
    port.SetInverseVideo(true);
    port.SetFlipState(true);
    port.SetZoom(ZoomCode::FullResolution);
    viewer().ShowImage(0, key(kCurrent, "RCC"), 1, &port);
    auto shown = screen(0).Image(1);
    const auto window = shown->DefaultWindow();
    // Inverse video shows as a negative window width.
    EXPECT_EQ(shown->WindowWidth(), -window.width);
    EXPECT_EQ(shown->FlipState(), 1);
    // Full resolution means one image pixel per screen pixel, not the fitted zoom.
    EXPECT_DOUBLE_EQ(shown->Zoom(), 1.0);
    EXPECT_FALSE(shown->FitToCell());
    const QSize cell = shown->CellSize();
    EXPECT_EQ(cell, screen(0).size());
    // Centred top to bottom: e.g. 4000 rows in a 1000-pixel cell gives 2000 − 500 = 1500.
    EXPECT_DOUBLE_EQ(shown->ScrollY(), shown->Rows() / 2.0 - cell.height() / 2.0);
    // Scrolled to the far right: e.g. 3000 columns in a 1200-pixel-wide cell gives 1800.
    EXPECT_DOUBLE_EQ(shown->ScrollX(), shown->Columns() - double(cell.width())) << "a right breast meets the right edge";
    EXPECT_EQ(label(*shown, gZoomLabelIndex), QStringLiteral("M1"));
    EXPECT_EQ(label(*shown, gWindowLabelIndex), viewer::WindowLabelText(-window.width, window.level));

    // Twice the fitted zoom on a left breast, in the second cell of a 2 x 2
    // grid: centred from top to bottom in its own cell, across as fitted.
    viewer().CustomFormats(0, 2, 2);
    // A fresh port, so only the zoom differs from the defaults.
    port = cViewPort();
    port.SetZoom(ZoomCode::ZoomX2);
    viewer().ShowImage(0, key(kCurrent, "LCC"), 0, &port);
    shown = screen(0).Image(2);
    const QSize quarter = shown->CellSize();
    EXPECT_LT(quarter.width(), screen(0).width());
    EXPECT_DOUBLE_EQ(shown->Zoom(), 2.0 * shown->FittedZoom());
    // Same centring as above, but on the zoomed height: zoom × rows / 2 minus half the cell
    // height.
    EXPECT_DOUBLE_EQ(shown->ScrollY(), shown->Zoom() * shown->Rows() / 2.0 - quarter.height() / 2.0);
    EXPECT_DOUBLE_EQ(shown->ScrollX(), shown->FittedScrollX());
    // The fresh port brings no flip and a positive window.
    EXPECT_EQ(shown->FlipState(), 0);
    EXPECT_GT(shown->WindowWidth(), 0);
    EXPECT_EQ(label(*shown, gZoomLabelIndex), viewer::ZoomLabelText(shown->Zoom()));

    // Without a view port the image is fitted.
    viewer().ShowImage(0, key(kCurrent, "RMLO"), 0, nullptr);
    shown = screen(0).Image(3);
    EXPECT_DOUBLE_EQ(shown->Zoom(), shown->FittedZoom());
    EXPECT_DOUBLE_EQ(shown->ScrollY(), shown->FittedScrollY());
    // A new image carries only the annotation labels.
    EXPECT_EQ(shown->Labels().Count(), viewer::AnnotationLabel::Count);
}

TEST_F(ViewerRoad, ImageCommandsActOnTheSelectedImageOfEitherScreen)
{
    viewer().ShowImage(0, key(kCurrent, "RCC"), 1, nullptr);
    viewer().CustomFormats(0, 1, 2);
    viewer().ShowImage(0, key(kCurrent, "LCC"), 0, nullptr);
    viewer().ShowImage(1, key(kCurrent, "RMLO"), 1, nullptr);
    // Held so each command below can be checked against the one image it should change.
    const auto rcc = screen(0).Image(1), lcc = screen(0).Image(2), rmlo = screen(1).Image(1);

    // Nothing selected: a command acts on its own screen's current image.
    EXPECT_EQ(viewer().SelectedCell(0), -1);
    // First argument is the screen: with no selection, the right screen's current image is
    // flipped.
    viewer().FlipImage(1, 2);
    EXPECT_EQ(rmlo->FlipState(), 1);
    EXPECT_EQ(rcc->FlipState(), 0);

    // A press selects the cell under the pointer.
    QTest::mousePress(&screen(0), Qt::LeftButton, {}, screen(0).CellRectAt(1).center());
    QTest::mouseRelease(&screen(0), Qt::LeftButton, {}, screen(0).CellRectAt(1).center());
    EXPECT_EQ(viewer().SelectedCell(0), 2);
    EXPECT_TRUE(lcc->OutlineShown());
    EXPECT_EQ(viewer().GetSelectedImage(1), lcc) << "the selection wins over the screen asked";
    EXPECT_EQ(viewer().GetSelectedScreen(), 0);

    // On the LCC code 1 takes the flip state from 0 to 2 and code 2 from 2 to 3; code 7 leaves it
    // at 3.
    viewer().FlipImage(1, 1);
    EXPECT_EQ(lcc->FlipState(), 2);
    viewer().FlipImage(1, 2);
    EXPECT_EQ(lcc->FlipState(), 3);
    viewer().FlipImage(1, 7);
    EXPECT_EQ(lcc->FlipState(), 3);
    // Code 2 leaves the rotation at 0, code 3 sets 3, and four steps of code 1 come back to 3.
    viewer().RotateImage(0, 2);
    EXPECT_EQ(lcc->RotateState(), 0);
    viewer().RotateImage(0, 3);
    EXPECT_EQ(lcc->RotateState(), 3);
    for (int k = 0; k < 4; ++k)
        viewer().RotateImage(0, 1);
    EXPECT_EQ(lcc->RotateState(), 3);
    const auto window = lcc->DefaultWindow();
    viewer().InvertImage(0);
    EXPECT_EQ(lcc->WindowWidth(), -window.width);
    EXPECT_EQ(label(*lcc, gWindowLabelIndex), viewer::WindowLabelText(-window.width, window.level));
    // Zoom and scroll are changed so the reset has something to undo.
    lcc->SetZoom(3.0 * lcc->Zoom());
    lcc->SetScrollX(17);

    viewer().ResetImage(0);
    EXPECT_EQ(lcc->RotateState(), 0);
    EXPECT_EQ(lcc->FlipState(), 0);
    EXPECT_EQ(lcc->WindowWidth(), window.width);
    EXPECT_EQ(lcc->WindowLevel(), window.level);
    EXPECT_DOUBLE_EQ(lcc->Zoom(), lcc->FittedZoom());
    EXPECT_DOUBLE_EQ(lcc->ScrollX(), lcc->FittedScrollX());
    // Even after the reset the image is not flagged as fitted to its cell.
    EXPECT_FALSE(lcc->FitToCell());
    EXPECT_EQ(label(*lcc, gWindowLabelIndex), viewer::WindowLabelText(window.width, window.level));
    EXPECT_EQ(label(*lcc, gZoomLabelIndex), viewer::ZoomLabelText(lcc->FittedZoom()));
    EXPECT_EQ(rmlo->FlipState(), 1) << "the other screen's image is untouched";

    // Selecting on the right unselects the left: one cell at most.
    viewer().SelectCell(1, 1);
    EXPECT_EQ(viewer().SelectedCell(0), -1);
    EXPECT_EQ(viewer().SelectedCell(1), 1);
    EXPECT_FALSE(lcc->OutlineShown());
    EXPECT_EQ(viewer().GetSelectedScreen(), 1);

    // The reader's labels go, the annotations stay and the measurement lines empty.
    auto note = std::make_shared<viewer::ViewerLabel>();
    note->SetTag(QStringLiteral("TEXT"));
    rmlo->AddLabel(note);
    // Copied from the note, then given a measurement tag so it differs from a plain text label.
    auto length = std::make_shared<viewer::ViewerLabel>(*note);
    length->SetTag(QStringLiteral("109;19;1"));
    rmlo->AddLabel(length);
    rmlo->Labels().Item(gMeasureLabelIndex + 1)->SetText(QStringLiteral("12.5 mm"));
    // Screen 0 is asked, but the selection on the right wins, so the RMLO is the image cleared.
    viewer().ClearLabels(0);
    // Back to only the annotation labels: both added labels are gone.
    ASSERT_EQ(rmlo->Labels().Count(), viewer::AnnotationLabel::Count);
    for (const auto &each : rmlo->Labels())
        EXPECT_EQ(each->Tag(), viewer::AnnotationTag());
    // The three measurement labels from gMeasureLabelIndex are emptied.
    for (int k = 0; k < 3; ++k)
        EXPECT_TRUE(label(*rmlo, gMeasureLabelIndex + k).isEmpty());

    // The selection is the image: the screen cleared under it selects nothing.
    viewer().ShowImage(1, key(kPrior, "RCC"), 1, nullptr);
    EXPECT_EQ(viewer().SelectedCell(1), -1);
    EXPECT_EQ(uidOf(*viewer().GetSelectedImage(1)), uid(kPrior, "RCC"));
    EXPECT_EQ(viewer().GetSelectedImage(0), rcc);

    viewer().SelectCell(0, 1);
    // Empties both screens and drops the selection while the grids stay.
    viewer().ClearViewports();
    EXPECT_EQ(screen(0).ImageCount() + screen(1).ImageCount(), 0);
    EXPECT_EQ(viewer().SelectedCell(0), -1);
    EXPECT_EQ(viewer().GetSelectedImage(0), nullptr);
    EXPECT_EQ(screen(0).Columns(), 2) << "the grids stay";
    viewer().FlipImage(0, 1);   // nothing to act on
    // With no image to act on, ClearLabels writes an entry to the error log.
    viewer().ClearLabels(0);
    EXPECT_TRUE(logText().contains("ViewportForm ClearLabels"));
}

TEST_F(ViewerRoad, WindowPresetKeysAndTheWindowLabel)
{
    // The user's mammography presets (made at login, or added here).
    std::shared_ptr<cWindowPresets> presets;
    // Takes the first MG preset set of the logged-in user.
    for (const auto &modality : *gCurrentUser->ModalityPresets())
        if (modality->Modality() == QStringLiteral("MG") && !presets)
            presets = modality->WindowValues();
    // With no MG set yet, six zero presets are added so Item(1..6) exist.
    if (!presets) {
        presets = std::make_shared<cWindowPresets>();
        for (int k = 1; k <= 6; ++k)
            presets->Add(0, 0);
        gCurrentUser->ModalityPresets()->Add(QStringLiteral("MG"), presets);
    }
    // Preset k gets width 100k and level 1000+k: F6 is expected to select preset 2 (200, 1002) and
    // F10 preset 6 (600, 1006).
    for (int k = 1; k <= 6; ++k) {
        presets->Item(k)->SetWindowWidth(100 * k);
        presets->Item(k)->SetWindowLevel(1000 + k);
    }

    viewer().ShowImage(0, key(kCurrent, "RCC"), 1, nullptr);
    viewer().ShowImage(1, key(kCurrent, "LCC"), 1, nullptr);
    viewer().InvertImage(1);
    // One key release applies the preset to the images on both screens.
    QTest::keyRelease(&viewer(), Qt::Key_F6);
    for (int k = 0; k < 2; ++k) {
        const auto shown = screen(k).Image(1);
        EXPECT_EQ(shown->WindowWidth(), 200) << "an inverted image shows positive again";
        EXPECT_EQ(shown->WindowLevel(), 1002);
        EXPECT_EQ(label(*shown, gWindowLabelIndex), QStringLiteral("WW: 200 WL: 1002"));
    }
    // Also while a control of the window has the focus.
    QTest::keyRelease(&screen(1), Qt::Key_F10);
    // F10 released on a screen widget reaches the window's handler and changes the left image as
    // well.
    EXPECT_EQ(label(*screen(0).Image(1), gWindowLabelIndex), QStringLiteral("WW: 600 WL: 1006"));
    viewer().InvertImage(0);
    // Inverting after a preset negates the width shown in the label.
    EXPECT_EQ(label(*screen(0).Image(1), gWindowLabelIndex), QStringLiteral("WW: -600 WL: 1006"));
    // F4 is expected to leave the window as it is: the width stays -600.
    QTest::keyRelease(&viewer(), Qt::Key_F4);
    EXPECT_EQ(screen(0).Image(1)->WindowWidth(), -600);
}

TEST_F(ViewerRoad, PanesAndAnnotationsAreSwitchedForTheWholeWindow)
{
    DockingPaneManager &panes = viewer().PaneManager();
    // Six panes with ids from 1; the views pane is id 6.
    ASSERT_EQ(panes.PaneCount(), 6);
    EXPECT_EQ(gViewsPaneId, 6);
    EXPECT_EQ(panes.Pane(3)->windowTitle(), QStringLiteral("Patient"));
    EXPECT_EQ(panes.Pane(4)->windowTitle(), QStringLiteral("Protocol"));
    EXPECT_EQ(panes.Pane(5)->windowTitle(), QStringLiteral("Utilities"));
    EXPECT_EQ(viewer().dockWidgetArea(panes.Pane(1)), Qt::LeftDockWidgetArea);
    EXPECT_EQ(viewer().dockWidgetArea(panes.Pane(2)), Qt::RightDockWidgetArea);
    EXPECT_EQ(viewer().dockWidgetArea(panes.Pane(6)), Qt::BottomDockWidgetArea);
    // The two screens split the width equally, within one pixel.
    EXPECT_EQ(std::abs(screen(0).width() - screen(1).width()) <= 1, true);

    // The screen set shows the patient name and the dark set hides it, so each switch shows on
    // that label.
    gCurrentUser->ScreenAnnotations()->SetPatient(true);
    gCurrentUser->DarkAnnotations()->SetPatient(false);
    viewer().ShowImage(0, key(kCurrent, "RCC"), 1, nullptr);
    auto shown = screen(0).Image(1);
    // Rotated so the reset on entering the dark mode can be seen.
    shown->SetRotateState(1);
    EXPECT_TRUE(shown->Labels().Item(viewer::AnnotationLabel::PatientName)->Visible());

    // The dark mode hides every pane, uses the dark annotation set, and resets and refits every
    // image.
    viewer().ShowHidePanes();
    EXPECT_TRUE(gPanesHidden);
    for (int id = 1; id <= panes.PaneCount(); ++id)
        EXPECT_TRUE(panes.IsHidden(id)) << "pane " << id;
    EXPECT_FALSE(shown->Labels().Item(viewer::AnnotationLabel::PatientName)->Visible());
    EXPECT_EQ(shown->RotateState(), 0) << "every image is reset and refitted";
    EXPECT_DOUBLE_EQ(shown->Zoom(), shown->FittedZoom());

    viewer().ShowHidePanes();
    EXPECT_FALSE(gPanesHidden);
    EXPECT_FALSE(panes.IsHidden(gViewsPaneId));
    EXPECT_TRUE(shown->Labels().Item(viewer::AnnotationLabel::PatientName)->Visible());

    // Switches labels for the whole window, including images shown later.
    viewer().ShowHideAnnotations();
    EXPECT_FALSE(shown->LabelsVisible());
    viewer().ShowImage(1, key(kCurrent, "LCC"), 1, nullptr);
    EXPECT_FALSE(screen(1).Image(1)->LabelsVisible()) << "images shown later follow the switch";
    viewer().ShowHideAnnotations();
    EXPECT_TRUE(shown->LabelsVisible());
}

TEST_F(ViewerRoad, InTheDarkModeEachPaneComesBackAtItsEdgeAndCommand205RestoresTheLayout)
{
    EdgePanes &edges = viewer().PanesAtEdges();
    DockingPaneManager &panes = viewer().PaneManager();
    qint64 now = 0;
    std::optional<QPoint> pointer;
    edges.SetClock([&] { return now; });
    edges.SetPointerSource([&] { return pointer; });
    // A rest is two looks at the same point kEdgeRest apart.
    const auto restAt = [&](QPoint at) {
        pointer = at;
        edges.Look();
        now += EdgeReveal::kRestMs;
        edges.Look();
    };
    // Moves the pointer away and lets queued events run so the lent panes go back to their docks.
    const auto leave = [&] {
        pointer = viewer().rect().center();
        edges.Look();
        QCoreApplication::processEvents();
    };

    QToolBar *left = viewer().Toolbar(0)->NavigationBar();
    // Command 205 on the left toolbar enters the dark mode and starts watching the edges.
    QTest::mouseClick(left->widgetForAction(viewer().Toolbar(0)->Command(205)), Qt::LeftButton);
    ASSERT_TRUE(gPanesHidden);
    ASSERT_TRUE(edges.Watching());

    // Another patient opened in the dark: nothing shows and no pane is there.
    open("AS-2", QDate(2023, 1, 1));
    EXPECT_EQ(screen(0).ImageCount(), 0);
    for (int id = 1; id <= panes.PaneCount(); ++id)
        EXPECT_TRUE(panes.IsHidden(id)) << "pane " << id;
    viewer().ShowImage(0, keyOf(ann.front()), 1, nullptr);
    const auto shown = screen(0).Image(1);
    // Zoom and screen geometry are captured so each overlay can be shown not to resize anything.
    const double zoom = shown->Zoom();
    const QRect screens[2] = {screen(0).geometry(), screen(1).geometry()};

    const QSize size = viewer().size();
    struct Edge {
        RevealEdge edge;
        QPoint at;
        QList<int> ids;
    };
    // The Protocol pane (4) holds nothing here: no protocol bar is made.
    const Edge cases[] = {{RevealEdge::Left, QPoint(0, size.height() / 2), {1}},
                          {RevealEdge::Right, QPoint(size.width() - 1, size.height() / 3), {2}},
                          {RevealEdge::Bottom, QPoint(size.width() / 2, size.height() - 1), {3, 5, 6}}};
    for (const Edge &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.edge));
        pointer = c.at;
        // One look at once, with no time passed, brings nothing.
        edges.Look();
        EXPECT_EQ(edges.Shown(), RevealEdge::None) << "only a resting pointer brings a pane";
        restAt(c.at);
        ASSERT_EQ(edges.Shown(), c.edge);
        QWidget *overlay = edges.Overlay();
        ASSERT_TRUE(overlay && overlay->isVisible());
        const QRect at = overlay->geometry();
        EXPECT_TRUE(at.contains(c.at));
        EXPECT_TRUE(viewer().rect().contains(at));
        for (int id : c.ids) {
            QWidget *window = panes.AttachedWindow(id);
            ASSERT_TRUE(window) << "pane " << id;
            EXPECT_TRUE(overlay->isAncestorOf(window)) << "pane " << id;
            EXPECT_TRUE(window->isVisible()) << "pane " << id;
            // The pane's window is lent to the overlay while its docked pane stays hidden.
            EXPECT_TRUE(panes.IsHidden(id)) << "the docked pane stays hidden";
        }
        if (c.edge == RevealEdge::Bottom) {
            EXPECT_EQ(panes.AttachedWindow(gViewsPaneId), &pane(QStringLiteral("AS-2")));
            EXPECT_EQ(at.width(), size.width());
        }
        // Lying over the images: the screens keep their size, the image its zoom.
        QCoreApplication::processEvents();
        EXPECT_EQ(screen(0).geometry(), screens[0]);
        EXPECT_EQ(screen(1).geometry(), screens[1]);
        EXPECT_DOUBLE_EQ(shown->Zoom(), zoom);

        pointer = at.center();
        // 5000 ms later the pane is still up, since the pointer is on it.
        now += 5000;
        edges.Look();
        EXPECT_EQ(edges.Shown(), c.edge) << "it stays while the pointer is on it";
        leave();
        EXPECT_EQ(edges.Shown(), RevealEdge::None);
        EXPECT_FALSE(edges.Overlay());
        for (int id : c.ids) {
            EXPECT_FALSE(panes.IsLent(id));
            // After the leave every lent window is back in its own dock.
            EXPECT_EQ(panes.Pane(id)->widget(), panes.AttachedWindow(id)) << "back in its pane " << id;
        }
    }

    // Command 205 from the right toolbar, shown at its edge: the normal layout.
    restAt(QPoint(size.width() - 2, 200));
    ASSERT_EQ(edges.Shown(), RevealEdge::Right);
    QToolBar *right = viewer().Toolbar(1)->NavigationBar();
    // Command 205 from the lent right toolbar leaves the dark mode: edge watching stops and every
    // pane shows again.
    QTest::mouseClick(right->widgetForAction(viewer().Toolbar(1)->Command(205)), Qt::LeftButton);
    EXPECT_FALSE(gPanesHidden);
    EXPECT_FALSE(edges.Watching());
    EXPECT_EQ(edges.Shown(), RevealEdge::None);
    for (int id = 1; id <= panes.PaneCount(); ++id) {
        EXPECT_FALSE(panes.IsHidden(id)) << "pane " << id;
        EXPECT_FALSE(panes.IsLent(id)) << "pane " << id;
    }
    EXPECT_EQ(panes.Pane(2)->widget(), viewer().Toolbar(1));
    EXPECT_TRUE(viewer().Toolbar(1)->isVisible());
    EXPECT_EQ(panes.AttachedWindow(gViewsPaneId), &pane(QStringLiteral("AS-2")));
    EXPECT_TRUE(pane(QStringLiteral("AS-2")).isVisible());
    QCoreApplication::processEvents();
    // With the panes docked again the screens are narrower than in the dark.
    EXPECT_LT(screen(0).width(), screens[0].width()) << "the screens make room for the panes again";
    // Nothing slides out in the normal layout.
    restAt(QPoint(0, 300));
    EXPECT_EQ(edges.Shown(), RevealEdge::None);
}

TEST_F(ViewerRoad, ThePatternCheckInTheDarkModeLeavesPanesAndAnnotationsInAgreement)
{
    gCurrentUser->ScreenAnnotations()->SetPatient(true);
    gCurrentUser->DarkAnnotations()->SetPatient(false);
    DockingPaneManager &panes = viewer().PaneManager();
    viewer().ShowHidePanes();
    ASSERT_TRUE(gPanesHidden);

    // Opening the pattern form from the patient manager menu stops the edge watching.
    DefaultPatientManagerForm().mnuSysPattern_Click();
    ASSERT_TRUE(PatternInfoFormLoaded());
    EXPECT_FALSE(viewer().PanesAtEdges().Watching()) << "nothing slides out over the pattern";
    // Confirming the pattern shows every pane, which also ends the dark mode.
    QTest::mouseClick(DefaultPatternInfoForm().btnOK(1), Qt::LeftButton);

    for (int id = 1; id <= panes.PaneCount(); ++id)
        EXPECT_FALSE(panes.IsHidden(id)) << "pane " << id;
    EXPECT_FALSE(gPanesHidden) << "the panes show: the dark mode is left";
    // Shown now, the image takes the screen annotation set, so the patient name is visible.
    viewer().ShowImage(0, key(kCurrent, "RCC"), 1, nullptr);
    EXPECT_TRUE(screen(0).Image(1)->Labels().Item(viewer::AnnotationLabel::PatientName)->Visible())
        << "an image shown with the panes gets the screen set";

    // The next command 205 hides the panes again, with the dark set.
    viewer().ShowHidePanes();
    EXPECT_TRUE(gPanesHidden);
    EXPECT_TRUE(panes.IsHidden(gViewsPaneId));
    EXPECT_FALSE(screen(0).Image(1)->Labels().Item(viewer::AnnotationLabel::PatientName)->Visible());
}

TEST_F(ViewerRoad, TheWindowManagerCannotCloseTheFramelessViewerAndItComesBackToTheFront)
{
    viewer().ShowImage(0, key(kCurrent, "RCC"), 1, nullptr);
    // A close from the window system (Alt+F4) goes through the platform window.
    ASSERT_TRUE(viewer().windowHandle());
    // The window system's close is refused: the viewer stays loaded, visible and showing its
    // image.
    viewer().windowHandle()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(viewer().isVisible());
    // A direct close() is refused as well.
    EXPECT_FALSE(viewer().close());
    EXPECT_TRUE(viewer().isVisible());
    EXPECT_TRUE(ViewportFormLoaded());
    EXPECT_EQ(shownUids(0), QStringList{uid(kCurrent, "RCC")});

    // Minimised or hidden by the window manager, it is shown again when it is
    // brought to the front.
    viewer().showMinimized();
    QCoreApplication::processEvents();
    // BringToFront restores a minimised window.
    viewer().BringToFront();
    EXPECT_FALSE(viewer().isMinimized());
    EXPECT_TRUE(viewer().isVisible());
    viewer().hide();
    // A hidden window comes back shown and maximised.
    viewer().BringToFront();
    EXPECT_TRUE(viewer().isVisible());
    EXPECT_TRUE(viewer().isMaximized());
}

TEST_F(ViewerRoad, ARightPressOpensTheMiddleButtonToolsOfThePopup)
{
    PopupControl *popup = viewer().PopCon();
    // A right press on an empty screen opens no popup.
    QTest::mousePress(&screen(1), Qt::RightButton, {}, QPoint(50, 50));
    QTest::mouseRelease(&screen(1), Qt::RightButton, {}, QPoint(50, 50));
    EXPECT_FALSE(popup->isVisible()) << "an empty screen opens no popup";

    viewer().ShowImage(1, key(kCurrent, "LCC"), 1, nullptr);
    // The left-button tool must survive choosing a middle-button tool.
    const qint16 leftTool = gCurrentUser->MouseFunction();
    QTest::mousePress(&screen(1), Qt::RightButton, {}, QPoint(50, 50));
    QTest::mouseRelease(&screen(1), Qt::RightButton, {}, QPoint(50, 50));
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(viewer().SelectedCell(1), -1) << "the selection is not touched";
    // The popup is a fixed 90 × 250.
    EXPECT_EQ(popup->size(), QSize(90, 250));
    for (const int id : {108, 107, 104})
        ASSERT_TRUE(popup->Item(id)) << id;
    // Choosing tool 107 sets only the middle-button tool and closes the popup.
    popup->Item(107)->click();
    EXPECT_EQ(gCurrentUser->MiddleMouseFunction(), 107);
    EXPECT_EQ(gCurrentUser->MouseFunction(), leftTool);
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(ViewerRoad, ThePopupOfMiddleButtonToolsLiesWholeOnThePointersMonitor)
{
    PopupControl *popup = viewer().PopCon();
    viewer().ShowImage(1, key(kCurrent, "LCC"), 1, nullptr);
    const QRect cell = screen(1).rect();
    const struct {
        QPoint at;   // on the right screen
        bool moved;  // the popup cannot open at the pointer
    } presses[] = {{QPoint(50, 50), false},
                   {cell.bottomRight() - QPoint(3, 3), true},
                   {QPoint(cell.width() - 3, 50), true},
                   {QPoint(50, cell.height() - 3), true}};
    for (const auto &press : presses) {
        SCOPED_TRACE(testing::Message() << press.at.x() << "," << press.at.y());
        const QPoint global = screen(1).mapToGlobal(press.at);
        // The cursor is moved to the press point, since placement follows the monitor under the
        // pointer.
        QCursor::setPos(global);
        QTest::mousePress(&screen(1), Qt::RightButton, {}, press.at);
        QTest::mouseRelease(&screen(1), Qt::RightButton, {}, press.at);
        ASSERT_TRUE(popup->isVisible());
        // The work area of the monitor under the press; the popup's whole frame must lie inside
        // it.
        const QRect work = QGuiApplication::screenAt(global)->availableGeometry();
        EXPECT_TRUE(work.contains(popup->frameGeometry()));
        // Near the right edge, the bottom edge or the corner the popup cannot open at the pointer
        // and is moved.
        EXPECT_EQ(popup->pos() != global, press.moved);
        // Hidden so each press opens the popup afresh.
        popup->hide();
    }
}

TEST_F(ViewerRoad, TheHistoryButtonWalksTheSameViewThroughThePriorExams)
{
    ViewsForm &views = pane();
    // The click shows the current RCC on the left; history walks the priors on the right.
    button(kCurrent, "RCC")->click();
    views.btn_history()->click();
    EXPECT_EQ(shownUids(1), QStringList{uid(kPrior, "RCC")});
    views.btn_history()->click();
    EXPECT_EQ(shownUids(1), QStringList{uid(kOldest, "RCC")});
    views.btn_history()->click();
    EXPECT_EQ(shownUids(1), QStringList{uid(kPrior, "RCC")}) << "and round again";
    // Two entries: the prior and the oldest RCC, without the image itself.
    EXPECT_EQ(views.HistoryList().size(), 2);
    EXPECT_EQ(shownUids(0), QStringList{uid(kCurrent, "RCC")});

    // Another selected image has its own history.
    viewer().CustomFormats(0, 1, 2);
    viewer().ShowImage(0, key(kCurrent, "LMLO"), 0, nullptr);
    viewer().SelectCell(0, 2);
    views.btn_history()->click();
    EXPECT_EQ(shownUids(1), QStringList{uid(kPrior, "LMLO")});

    // The prior's tab removed: every other tab keeps its own strip, so the
    // oldest exam's history reaches the current exam, not the emptied strip.
    gPatients->Item(gPatients->PositionOf("JD-1"))->RemoveFromViewPane(image(kPrior, "RCC").studyUidValue(), QString());
    ASSERT_EQ(views.TabCount(), 2);
    viewer().ShowImage(0, key(kOldest, "RCC"), 1, nullptr);
    viewer().SelectCell(0, 1);
    views.btn_history()->click();
    // The oldest RCC's only other exam left is the current one.
    EXPECT_EQ(views.HistoryList(), QStringList{button(kCurrent, "RCC")->Tag()});
    EXPECT_EQ(shownUids(1), QStringList{uid(kCurrent, "RCC")});
}

TEST_F(ViewerRoad, AViewWithoutPriorsHasNoHistory)
{
    // AS-2 has a single exam, so none of its views has a prior.
    open("AS-2", QDate(2023, 1, 1));
    button(QDate(2023, 1, 1), "RCC", "AS-2")->click();
    viewer().ShowImage(1, key(kCurrent, "LCC"), 1, nullptr);
    // With no history the right screen keeps JD-1's LCC and the failure goes to the log.
    pane("AS-2").btn_history()->click();
    EXPECT_TRUE(pane("AS-2").HistoryList().isEmpty());
    EXPECT_TRUE(logText().contains("ViewsForm ShowHistoryNext"));
    EXPECT_EQ(shownUids(1), QStringList{uid(kCurrent, "LCC")});
}

TEST_F(ViewerRoad, KeysWhoseUidsAreNotUidsReachNoFile)
{
    viewer().ShowImage(0, key(kCurrent, "RCC"), 1, nullptr);
    const QString study = image(kCurrent, "RCC").studyUidValue();
    // Keys with "..", a path separator in the study or image part, a letter in a UID, or no
    // separators; none may replace the shown image.
    for (const QString &bad : {QStringLiteral("JD-1;..;x"), "JD-1;" + study + ";../" + uid(kCurrent, "LCC"),
                               "JD-1;" + study + "/..;1.2", QStringLiteral("JD-1;1.2.3a;1.2"), QStringLiteral("JD-1")}) {
        viewer().ShowImage(0, bad, 1, nullptr);
        EXPECT_EQ(shownUids(0), QStringList{uid(kCurrent, "RCC")}) << bad.toStdString();
    }
    // A valid key without a file: logged, and the screen is not cleared.
    viewer().ShowImage(0, QStringLiteral("JD-1;1.2.3;4.5.6"), 1, nullptr);
    EXPECT_EQ(shownUids(0), QStringList{uid(kCurrent, "RCC")});
    // Six logged lines expected: one for each of the five bad keys and one for the key without a
    // file.
    EXPECT_EQ(logText().count("ViewPortForm ShowImage"), 6);
    // A key with no file is not on display, and the check logs it.
    EXPECT_EQ(viewer().IsImageOnDisplay(0, QStringLiteral("JD-1;1.2.3;4.5.6")), 0);
    EXPECT_TRUE(logText().contains("ViewPortForm IsImageOnDisplay"));
}

TEST_F(ViewerRoad, OverlaysInEveryOtherGroupFrom6000AreSwitchedOn)
{
    const auto &rcc = image(kCurrent, "RCC");
    // Builds the RCC's dataset so overlay groups can be added before it is saved over the stored
    // file.
    std::unique_ptr<DcmFileFormat> file = rcc.build();
    DcmDataset *ds = file->getDataset();
    // Two bytes: a 4 × 4 overlay at 1 bit per pixel is 16 bits.
    const Uint8 bits[2] = {0xFF, 0x00};
    // Overlay groups run 0x6000 to 0x601E in steps of 2, so 0x6002 is overlay 1 and 0x600A overlay
    // 5.
    for (const quint16 group : {quint16(0x6002), quint16(0x600A)}) {
        // Rows, columns, origin, bits allocated, bit position and overlay data of each overlay
        // group.
        ds->putAndInsertUint16(DcmTagKey(group, 0x0010), 4);
        ds->putAndInsertUint16(DcmTagKey(group, 0x0011), 4);
        ds->putAndInsertString(DcmTagKey(group, 0x0050), "1\\1");
        ds->putAndInsertUint16(DcmTagKey(group, 0x0100), 1);
        ds->putAndInsertUint16(DcmTagKey(group, 0x0102), 0);
        ds->putAndInsertUint8Array(DcmTagKey(group, 0x3000), bits, 2);
    }
    // Overwrites the stored file at profile/images/<study>/<instance>.dcm so the viewer loads the
    // version with overlays.
    const QString path = store->profile() + "images/" + rcc.studyUidValue() + '/' + rcc.instanceUidValue() + ".dcm";
    ASSERT_TRUE(file->saveFile(path.toLocal8Bit().constData(), EXS_LittleEndianExplicit).good());

    viewer().ShowImage(0, keyOf(rcc), 1, nullptr);
    const auto shown = screen(0).Image(1);
    // Sixteen overlay slots; only those with data in the file, 1 and 5, are switched on.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(shown->OverlayVisible(i), i == 1 || i == 5) << "overlay " << i;
}
