// The bottom group, the ruler, the text edges and a view port's placement are
// taken from the image's own cell, so they stay inside it on a screen of
// several rows, and follow it when the grid or the viewer changes.

#include "AnnotationTestSupport.h"

#include "DicomViewer.h"
#include "DisplayGeometry.h"
#include "ImageAnnotations.h"
#include "LabelPainter.h"
#include "ViewPortPlacement.h"
#include "ViewerGlobals.h"

#include <QTest>

#include <gtest/gtest.h>

using namespace viewer;
using annotationtest::AnnotationFixture;

TEST_F(AnnotationFixture, EveryLabelLiesInsideItsCellOnAScreenOfTwoRowsOrTwoColumns)
{
    const struct
    {
        int rows, columns;
        QSize viewer;
    } grids[] = {{2, 1, QSize(800, 2400)}, {1, 2, QSize(1600, 1200)}, {2, 2, QSize(1600, 2400)},
                 // Cells lower than the layout at its design sizes: a 2 x 2 step
                 // on a screen of 1080 lines with the panes shown or hidden, a
                 // low screen of one cell, and a 4 x 4 grid.
                 {2, 2, QSize(956, 880)}, {2, 2, QSize(956, 1075)}, {1, 1, QSize(1280, 700)},
                 {4, 4, QSize(1280, 1000)}};
    for (const auto &grid : grids) {
        SCOPED_TRACE(testing::Message() << grid.rows << "x" << grid.columns);
        DicomViewer viewer;
        viewer.resize(grid.viewer);
        viewer.SetGrid(grid.rows, grid.columns);
        const QSize cellSize = viewer.CellRectAt(0).size();
        // Taken from the whole viewer, the bottom group would start below the
        // cell, and the ruler would run across the next one.
        const AnnotationPlacement whole = PlacementForCell(viewer.size());
        if (grid.rows > 1) {
            ASSERT_GE(whole.bottom, cellSize.height());
        }
        if (grid.columns > 1) {
            ASSERT_GE(whole.rulerWidth, 2 * cellSize.width());
        }

        for (int cell = 0; cell < viewer.CellCount(); ++cell) {
            SCOPED_TRACE(cell);
            const auto image = viewer.AddImage(dress(knownImage(), cellSize));   // a left breast: right-aligned
            const QRectF rect = viewer.CellRectAt(cell);
            ASSERT_EQ(viewer.ImageRect(viewer.PositionOf(image.get())), rect.toRect());
            const DisplayGeometry geometry = image->GeometryForCell(cellSize);
            QList<QRectF> boxes;
            for (int position = 1; position <= AnnotationLabel::Count; ++position) {
                const auto label = image->Labels().Item(position);
                if (label->LabelType() != LabelKind::Text)
                    continue;
                label->SetText(QStringLiteral("(3) 12 mm"));   // something to measure
                const QRectF box = LabelPainter::Bounds(*label, geometry, rect);
                EXPECT_TRUE(rect.contains(box)) << position << ": " << box.top() << " " << box.bottom() << " in "
                                                << rect.top() << " " << rect.bottom();
                // The lines of one cell do not run into one another either.
                for (const QRectF &other : boxes)
                    EXPECT_FALSE(box.intersects(other)) << position << " at " << box.top();
                boxes << box;
            }
            EXPECT_EQ(image->Labels().Item(AnnotationLabel::Ruler)->Width(), cellSize.width());
        }
    }
}

TEST_F(AnnotationFixture, OnAOneCellScreenTheCellIsTheViewer)
{
    for (const QSize size : {QSize(1100, 1100), QSize(1200, 2048), QSize(777, 1333)}) {
        DicomViewer viewer;
        viewer.resize(size);
        const auto image = viewer.AddImage(dress(knownImage(), viewer.CellRectAt(0).size()));
        const int bottom = PlacementForCell(size).bottom;
        EXPECT_EQ(bottom, qRound(size.height() * 0.8));
        const int expected[][2] = {{11, bottom + 30}, {12, bottom + 60}, {13, bottom + 90},
                                   {15, bottom + 135}, {16, bottom + 165}, {17, bottom + 195}};
        for (const auto &e : expected)
            EXPECT_EQ(image->Labels().Item(e[0])->Top(), e[1]) << e[0];
        EXPECT_EQ(image->Labels().Item(AnnotationLabel::Ruler)->Width(), size.width());
    }
}

TEST_F(AnnotationFixture, LabelsFollowTheirCellWhenTheGridOrTheViewerChanges)
{
    DicomViewer viewer;
    viewer.resize(800, 2400);
    const auto image = viewer.AddImage(dress(knownImage(), viewer.CellRectAt(0).size()));
    const auto window = image->Labels().Item(gWindowLabelIndex);
    const auto measure = image->Labels().Item(gMeasureLabelIndex + 2);
    const auto zoom = image->Labels().Item(gZoomLabelIndex);
    const auto ruler = image->Labels().Item(AnnotationLabel::Ruler);
    EXPECT_EQ(window->Top(), 1920 + 30);
    image->SetFitToCell(false);   // shown at its frozen fitted zoom

    // Two rows, and the image fitted to its cell again.
    viewer.SetGrid(2, 1);
    image->SetFitToCell(true);
    EXPECT_EQ(window->Top(), 960 + 30);
    EXPECT_EQ(measure->Top(), 960 + 195);
    EXPECT_EQ(zoom->Text(), "M4");   // 200 x 250 in 800 x 1200
    EXPECT_EQ(ruler->Width(), 800);

    // The viewer itself gets smaller.
    viewer.show();
    viewer.resize(600, 2200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.size() == QSize(600, 2200); }, 5000));
    EXPECT_EQ(window->Top(), 880 + 30);
    EXPECT_EQ(measure->Top(), 880 + 195);
    EXPECT_EQ(zoom->Text(), "M3");   // 200 x 250 in 600 x 1100
    EXPECT_EQ(ruler->Width(), 600);
}

TEST(ViewPortPlacement, AZoomedImageIsCentredInItsCellAndARightBreastMeetsTheCellsRightEdge)
{
    const int columns = 300;
    const int rows = 500;
    const double kept = 17.0;
    for (const QSize cell : {QSize(1000, 2000), QSize(1000, 1000), QSize(640, 480)}) {
        for (const double zoom : {1.0, 0.5, 2.0}) {
            for (const int side : {6, 4, 0}) {
                SCOPED_TRACE(testing::Message() << cell.width() << "x" << cell.height() << " zoom " << zoom
                                                << " side " << side);
                const QPointF scroll = ViewPortScroll(columns, rows, side, zoom, kept, cell);
                const DisplayGeometry g(columns, rows, 0, 0, zoom, scroll.x(), scroll.y());
                const QPointF topLeft = g.imageToCell(QPointF(0, 0));
                const QPointF bottomRight = g.imageToCell(QPointF(columns, rows));
                EXPECT_DOUBLE_EQ(topLeft.y(), cell.height() - bottomRight.y());   // as much above as below
                if (side == 6)
                    EXPECT_DOUBLE_EQ(bottomRight.x(), cell.width());
                else
                    EXPECT_DOUBLE_EQ(scroll.x(), kept);
            }
        }
    }
}

TEST_F(AnnotationFixture, TheTextsOfCellsSideBySideStayApartAndALineTooLongIsCutAtItsCell)
{
    // A step of two images on each screen: the left screen's left breast
    // and the right screen's right breast meet in the middle of the monitor.
    DicomViewer screens[2];
    std::shared_ptr<ViewerImage> middle[2];
    for (int s = 0; s < 2; ++s) {
        screens[s].resize(960, 1000);
        screens[s].SetGrid(1, 2);
        const QSize cell = screens[s].CellRectAt(0).size();
        for (const char *side : {"R", "L"}) {
            auto builder = knownImage();
            builder.view(side, "CC").newInstance();
            auto image = imageOf(builder);
            open(builder, {QDate(2026, 11, 5), QString::fromLatin1(side), "CC"});
            CreateImageAnnotations(*image, false, cell);
            screens[s].AddImage(image);
            if ((s == 0) == (QLatin1String(side) == QLatin1String("L")))
                middle[s] = image;
        }
    }
    const auto examBox = [&](int s) {
        const ViewerImage &image = *middle[s];
        const int position = screens[s].PositionOf(&image);
        const QRectF cell = screens[s].ImageRect(position);
        const auto label = image.Labels().Item(AnnotationLabel::ExamDate);
        return std::pair(LabelPainter::Bounds(*label, image.Geometry(), cell).translated(s * 960, 0), label->FontSize());
    };
    const auto [left, font] = examBox(0);
    const auto [right, rightFont] = examBox(1);
    // Two texts a word's space apart read as one line; these stay well apart.
    EXPECT_GE(right.left() - left.right(), 1.5 * std::max(font, rightFont))
        << left.right() << " and " << right.left();

    // Four cells across a screen: a line wider than its cell ends in "..."
    // at the cell's side and never reaches into the next one.
    DicomViewer narrow;
    narrow.resize(960, 1000);
    narrow.SetGrid(1, 4);
    for (const char *side : {"R", "L"}) {
        auto builder = knownImage();
        builder.view(side, "CC").newInstance();
        auto image = imageOf(builder);
        open(builder, {QDate(2026, 11, 5), QString::fromLatin1(side), "CC"});
        CreateImageAnnotations(*image, false, narrow.CellRectAt(0).size());
        narrow.AddImage(image);
        const auto label = image->Labels().Item(AnnotationLabel::Acquisition);
        label->SetText(QStringLiteral("29 kVp RHODIUM Grid RECIPROCATING FOCUSED 0.3 MM"));
        const QRectF cell = narrow.ImageRect(narrow.PositionOf(image.get()));
        const QString shown = LabelPainter::ShownText(*label, image->Geometry(), cell);
        EXPECT_TRUE(shown.endsWith("...")) << side << ": " << shown.toStdString();
        EXPECT_TRUE(label->Text().startsWith(shown.chopped(3).trimmed())) << side;
        const QRectF box = LabelPainter::Bounds(*label, image->Geometry(), cell);
        EXPECT_GE(box.left(), cell.left()) << side;
        EXPECT_LE(box.right(), cell.right()) << side;
    }
}
