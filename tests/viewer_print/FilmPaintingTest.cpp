// On film the texts are drawn above the reader's graphics, each over its dark
// rim: a rectangle and a line drawn across a note show nowhere in or beside
// its letters, which come out as the note drawn alone; on screen the reader's
// graphics are drawn in their order, over the texts before them.

#include "AnnotationTestSupport.h"

#include "LabelPainter.h"
#include "MeasurementLabels.h"

#include <MouseTools.h>

#include <QPainter>

#include <gtest/gtest.h>

using namespace viewer;
using annotationtest::AnnotationFixture;

namespace {

class FilmPainting : public AnnotationFixture
{
protected:
    // A grey picture of `image` with only `labels` visible, painted for film
    // or as on screen.
    static QImage painted(ViewerImage &image, const std::vector<std::shared_ptr<ViewerLabel>> &labels, bool forFilm)
    {
        for (const auto &label : image.Labels())
            label->SetVisible(std::find(labels.begin(), labels.end(), label) != labels.end());
        const QSize size(image.Columns(), image.Rows());
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter painter(&picture);
        const QRectF cell(QPointF(0, 0), QSizeF(size));
        if (forFilm)
            LabelPainter::PaintForFilm(painter, image, image.GeometryForCell(size), cell);
        else
            LabelPainter::Paint(painter, image, image.GeometryForCell(size), cell);
        painter.end();
        return picture.convertToFormat(QImage::Format_Grayscale8);
    }
};

} // namespace

TEST_F(FilmPainting, TheReadersGraphicsShowNowhereInOrBesideAFilmTextsLetters)
{
    auto builder = knownImage();
    builder.size(600, 300);
    auto image = imageOf(builder);
    image->SetFitToCell(true);
    image->SetLabelsVisible(true);
    auto note = MakeTextNote(*image, "MASS 12 O'CLOCK");
    note->SetFontSize(40);
    note->SetLeft(50);
    note->SetTop(100);
    image->AddLabel(note);
    // Drawn after the note, across it.
    auto rectangle = MakeDrawingLabel(MouseTool::RectangleRegion);
    rectangle->SetLabelType(LabelKind::Rectangle);
    rectangle->SetLeft(120);
    rectangle->SetTop(110);
    rectangle->SetWidth(200);
    rectangle->SetHeight(25);
    image->AddLabel(rectangle);
    auto line = MakeDrawingLabel(MouseTool::Distance);
    line->SetLabelType(LabelKind::Line);
    line->SetLeft(30);
    line->SetTop(90);
    line->SetWidth(400);
    line->SetHeight(60);
    image->AddLabel(line);

    const QImage alone = painted(*image, {note}, true);
    const QImage film = painted(*image, {note, rectangle, line}, true);
    const QImage screen = painted(*image, {note, rectangle, line}, false);
    const QImage graphics = painted(*image, {rectangle, line}, true);
    int letterPixels = 0, crossedOnFilm = 0, crossedOnScreen = 0, graphicOnFilm = 0;
    for (int y = 0; y < alone.height(); ++y)
        for (int x = 0; x < alone.width(); ++x) {
            // In or beside a letter: within a pixel of one.
            bool nearLetter = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const QPoint p(x + dx, y + dy);
                    nearLetter = nearLetter || (alone.rect().contains(p) && alone.constScanLine(p.y())[p.x()] != 0);
                }
            if (!nearLetter) {
                graphicOnFilm += graphics.constScanLine(y)[x] != 0 && film.constScanLine(y)[x] != 0 ? 1 : 0;
                continue;
            }
            ++letterPixels;
            if (graphics.constScanLine(y)[x] == 0)
                continue;
            crossedOnFilm += film.constScanLine(y)[x] != alone.constScanLine(y)[x] ? 1 : 0;
            crossedOnScreen += screen.constScanLine(y)[x] != alone.constScanLine(y)[x] ? 1 : 0;
        }
    EXPECT_GT(letterPixels, 1000);
    EXPECT_EQ(crossedOnFilm, 0);
    // The graphics are there, elsewhere on film, and over the letters on screen.
    EXPECT_GT(graphicOnFilm, 300);
    EXPECT_GT(crossedOnScreen, 20);
}
