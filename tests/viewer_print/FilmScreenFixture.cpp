/*
 * Fills the viewer with a grid of black right and left mammograms and marks each one from the
 * boxes of its own annotation lines. It then reads the film copies that the print code makes of
 * those images. Screen boxes come from lineBox in the cell's pixels, while film boxes come from a
 * copy's geometry for its printed picture size. A copy's labels are matched to the screen's by Id,
 * and to line names through the annotation binding. leftOutOnEachBox reads m_viewer, so fillScreen
 * runs before it.
 */
#include "FilmScreenFixture.h"

#include "FilmPrintSupport.h"

#include "OutlineProximity.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "MeasurementLabels.h"

#include <MouseTools.h>

#include <QPainter>

#include <limits>

using namespace viewer;

void FilmScreenFixture::SetUp()
{
    AnnotationFixture::SetUp();
    user().SetRulers(false);   // a scale, not a text
    // 960 x 1080 is the default; test cases resize the viewer after SetUp.
    m_viewer.resize(960, 1080);
}

QRectF FilmScreenFixture::lineBox(const ViewerImage &image, int which)
{
    // Both the geometry and the clip come from the image's current cell size, so this is the
    // line's box on screen, not on a printed picture.
    const auto label = ImageAnnotationsBinding::Of(image)->Label(which);
    return LabelPainter::Bounds(*label, image.GeometryForCell(image.CellSize()),
                                QRectF(QPointF(0, 0), QSizeF(image.CellSize())));
}

void FilmScreenFixture::fillScreen(int side, ReaderMarks marks, int quarterTurns)
{
    m_viewer.ClearImages();
    m_viewer.SetGrid(side, side);
    for (int i = 0; i < side * side; ++i) {
        // Even indices are right and odd ones left, so a 2 x 2 grid reads R, L, R, L.
        const QString laterality = i % 2 == 0 ? "R" : "L";
        auto builder = knownImage();
        builder.size(2560, 3328).flat(0).view(laterality, "CC").newInstance();
        auto image = imageOf(builder);
        open(builder, {QDate(2024, 2, 29), laterality, "CC"});
        image->SetRotateState(quarterTurns);
        // Every image's annotations are made for the size of the first cell, so the grid's cells
        // are taken to be alike.
        CreateImageAnnotations(*image, false, m_viewer.CellRectAt(0).size());
        // From here on the code works on the image that AddImage hands back, once its pixels have
        // arrived; the geometry and line boxes below are read from that image.
        image = m_viewer.AddImage(image);
        image->WaitForPixels();
        const DisplayGeometry geometry = image->GeometryForCell(image->CellSize());
        // The lines stand against the left side of a right image, against the
        // right side of a left one: "after" a line is away from its side.
        const bool right = laterality == "R";
        const double away = right ? 1.0 : -1.0;
        // After the end of line `which` by `gap` cell pixels, for a text
        // `before` pixels wide; in image pixels.
        const auto after = [&](int which, double gap, double before) {
            const QRectF box = lineBox(*image, which);
            // On a right image, a line box ending at x 110 with gap 5 puts the text at cell x 115.
            // On a left image, a box starting at x 300 with gap 5 and a text 40 wide puts it at
            // 255, so the text's right end stands 5 before the line.
            const QPointF at(right ? box.right() + gap : box.left() - gap - before, box.top());
            return geometry.cellToImage(at);
        };
        // In image pixels, along the cell's axes.
        const auto cellSize = [&](double width, double height) {
            // The size is the difference of two mapped points, so on a turned image or with a
            // signed width either axis can come out negative.
            const QPointF origin = geometry.cellToImage(QPointF(0, 0));
            const QPointF corner = geometry.cellToImage(QPointF(width, height));
            return QSizeF(corner.x() - origin.x(), corner.y() - origin.y());
        };
        const auto measure = [&](int tool, QPointF corner, QSizeF size) {
            // Normalizing makes a corner with a negative size span the same area as the matching
            // positive rectangle.
            DrawMeasurement(*image, tool, QRectF(corner, size).normalized());
        };
        // A number goes 50 image pixels above and before its outline's corner.
        const QPointF toOutline(50, 50);
        const auto addNote = [&] {
            auto note = MakeTextNote(*image, "MASS 12 O'CLOCK");
            note->SetImageTied(true);
            // The note is given the width of the name line and placed one name-line height after
            // that line's end.
            const double noteWidth = lineBox(*image, AnnotationLabel::PatientName).width();
            const QPointF at = after(AnnotationLabel::PatientName, lineBox(*image, AnnotationLabel::PatientName).height(),
                                     noteWidth);
            note->SetLeft(at.x());
            note->SetTop(at.y());
            image->AddLabel(note);
        };
        // An ellipse region whose number "1" stands at the end of the
        // birth-date line, a quarter of a line after it. The outline goes
        // right and down from below its number, so on a left image it lies
        // over the lines below.
        const auto ellipseAtBirthDate = [&] {
            const double gap = lineBox(*image, AnnotationLabel::BirthDate).height() / 4.0;
            const double numberWidth = 10.0;   // about a digit's width on screen
            const QPointF number = after(AnnotationLabel::BirthDate, gap, numberWidth);
            measure(MouseTool::EllipseRegion, number + toOutline, QSizeF(600, 400));
        };
        switch (marks) {
        case ReaderMarks::None:
            break;
        case ReaderMarks::NumbersBesideIdAndExamDate: {
            addNote();
            const auto beside = [&](int which) {
                const QRectF box = lineBox(*image, which);
                // This passes a text width of 0, so on a left image the place is the line's left
                // edge less one line height, with no further shift for the number's own width.
                return after(which, box.height(), 0.0) + toOutline;
            };
            DrawMeasurement(*image, MouseTool::Distance,
                            QRectF(beside(AnnotationLabel::ExamDate), QSizeF(right ? 900 : -900, 300)));
            DrawMeasurement(*image, MouseTool::EllipseRegion,
                            QRectF(beside(AnnotationLabel::PatientId), QSizeF(right ? 600 : -600, 400)));
            break;
        }
        case ReaderMarks::OutlinesNearBirthDateAndId: {
            addNote();
            ellipseAtBirthDate();
            // A rectangle around something just after the ID and exam-date
            // lines: from a fifth of a line after the longer of the two, down
            // from the ID line's top to the exam-date line's foot.
            const QRectF id = lineBox(*image, AnnotationLabel::PatientId);
            const QRectF exam = lineBox(*image, AnnotationLabel::ExamDate);
            const QRectF both = id.united(exam);
            const double x = right ? both.right() + id.height() / 5.0 : both.left() - id.height() / 5.0;
            const QPointF corner = geometry.cellToImage(QPointF(x, both.top()));
            // The width is signed by away. After normalization, on a left image the computed
            // corner becomes the rectangle's right edge.
            const QSizeF size = cellSize(away * 160.0, both.height());
            measure(MouseTool::RectangleRegion, corner, size);
            break;
        }
        case ReaderMarks::NumberEndsBirthDate:
            ellipseAtBirthDate();
            break;
        case ReaderMarks::OutlineInTheBreast: {
            const QPointF middle = geometry.cellToImage(QPointF(image->CellSize().width() / 2.0,
                                                                image->CellSize().height() / 2.0));
            // The ellipse starts at the cell's centre, mapped to image pixels, and runs 600 pixels
            // away from the lines' side.
            measure(MouseTool::EllipseRegion, middle, QSizeF(away * 600, 400));
            break;
        }
        }
    }
}

QString FilmScreenFixture::nameOf(const ViewerImage &copy, const ViewerLabel &label)
{
    // The loop reads entries 1 to AnnotationLabel::Count, so the table must hold at least Count +
    // 1 names; entry 0 is never read.
    static const char *const lines[] = {"",      "institution", "address",   "operator",  "name",     "birth date",
                                        "ID",    "exam date",   "side",      "view",      "zoom",     "window",
                                        "kVp",   "model",       "ruler",     "measure 1", "measure 2", "measure 3"};
    // Labels are matched by object identity, not by text. A copy with no binding goes straight to
    // the tag test.
    if (const ImageAnnotationsBinding *binding = ImageAnnotationsBinding::Of(copy))
        for (int which = 1; which <= AnnotationLabel::Count; ++which)
            if (binding->Label(which).get() == &label)
                return QString::fromLatin1(lines[which]);
    // Any other label is a note when tagged TEXT; otherwise it is named as an outline number by
    // its own text, for example "number 1".
    return label.Tag() == QLatin1String("TEXT") ? QStringLiteral("note") : QStringLiteral("number ") + label.Text();
}

std::vector<FilmText> FilmScreenFixture::shownTexts(const ViewerImage &copy, QSize printed)
{
    // Unlike lineBox, the geometry and clip here are those of the printed picture. Hidden texts
    // and empty ones are skipped.
    const DisplayGeometry geometry = copy.GeometryForCell(printed);
    const QRectF whole(QPointF(0, 0), QSizeF(printed));
    std::vector<FilmText> texts;
    for (const auto &label : copy.Labels())
        if (label->LabelType() == LabelKind::Text && label->Visible() && !label->Text().isEmpty())
            texts.push_back(FilmText{nameOf(copy, *label), label, LabelPainter::Bounds(*label, geometry, whole)});
    return texts;
}

std::vector<std::shared_ptr<ViewerLabel>> FilmScreenFixture::shownGraphics(const ViewerImage &copy)
{
    std::vector<std::shared_ptr<ViewerLabel>> graphics;
    for (const auto &label : copy.Labels())
        if (label->Visible() && label->LabelType() != LabelKind::Text && label->LabelType() != LabelKind::Ruler)
            graphics.push_back(label);
    return graphics;
}

std::vector<NumberPlace> FilmScreenFixture::numberPlaces(const ViewerImage &image, const ViewerImage &copy,
                                                        QSize printed)
{
    const DisplayGeometry geometry = copy.GeometryForCell(printed);
    const QRectF whole(QPointF(0, 0), QSizeF(printed));
    std::vector<NumberPlace> places;
    for (const auto &outline : copy.Labels()) {
        // Only measurements carry a number. An outline with none, or whose number is hidden or
        // empty on the film, gives no entry.
        const auto number = IsMeasurement(*outline) ? NumberLabelOf(copy, *outline) : nullptr;
        if (!number || !number->Visible() || number->Text().isEmpty())
            continue;
        const QRectF box = LabelPainter::Bounds(*number, geometry, whole);
        // toOther starts at infinity, so with no other visible outline graphic it stays infinite
        // and other stays empty.
        NumberPlace place{nameOf(copy, *number), box.height(), DistanceToGraphic(box, *outline, geometry, whole),
                          std::numeric_limits<double>::infinity(), QString(), false};
        for (const auto &other : copy.Labels()) {
            // The number's own outline is skipped by pointer, and hidden graphics do not count.
            if (other == outline || !other->Visible() || !IsOutlineGraphic(*other))
                continue;
            const double distance = DistanceToGraphic(box, *other, geometry, whole);
            if (distance < place.toOther) {
                place.toOther = distance;
                const auto itsNumber = IsMeasurement(*other) ? NumberLabelOf(copy, *other) : nullptr;
                // An outline that has no measurement number is named "outline ?".
                place.other = QStringLiteral("outline ") + (itsNumber ? itsNumber->Text() : QStringLiteral("?"));
            }
        }
        // The screen's label is found by Id. A number missing on screen counts as moved, as does
        // any change in left or top, compared exactly.
        const auto onScreen = image.Labels().FindIf([&](const ViewerLabel &l) { return l.Id() == number->Id(); });
        place.moved = !onScreen || onScreen->Left() != number->Left() || onScreen->Top() != number->Top();
        places.push_back(place);
    }
    return places;
}

bool FilmScreenFixture::coversATextWhereTheReaderSetIt(const ViewerImage &image, const ViewerImage &copy,
                                                       const QString &number, QSize printed)
{
    const auto onFilm = copy.Labels().FindIf([&](const ViewerLabel &l) {
        // This finds the first measurement on the copy whose number's text matches.
        return IsMeasurement(l) && NumberLabelOf(copy, l) && NumberLabelOf(copy, l)->Text() == number;
    });
    const auto label = onFilm ? NumberLabelOf(copy, *onFilm) : nullptr;
    const auto onScreen =
        label ? image.Labels().FindIf([&](const ViewerLabel &l) { return l.Id() == label->Id(); }) : nullptr;
    // With no such number on the copy, or none with that Id on screen, the result is false.
    if (!onScreen)
        return false;
    // A copy of the film's number is put back at the screen's left and top and made visible, so
    // even a number the layout hid gets a box; the copy's own labels are left unchanged.
    ViewerLabel there = *label;
    there.SetLeft(onScreen->Left());
    there.SetTop(onScreen->Top());
    there.SetVisible(true);
    const QRectF whole(QPointF(0, 0), QSizeF(printed));
    const QRectF box = LabelPainter::Bounds(there, copy.GeometryForCell(printed), whole);
    for (const auto &text : shownTexts(copy, printed))
        if (text.box.intersects(box))
            return true;
    return false;
}

QStringList FilmScreenFixture::leftOut(const ViewerImage &image, const ViewerImage &copy)
{
    QStringList names;
    for (const auto &label : image.Labels()) {
        // Only visible, non-empty texts on the screen count. A text absent from the copy is not
        // listed; only one that is present and hidden is.
        if (label->LabelType() != LabelKind::Text || !label->Visible() || label->Text().isEmpty())
            continue;
        const auto onFilm = copy.Labels().FindIf([&](const ViewerLabel &l) { return l.Id() == label->Id(); });
        if (onFilm && !onFilm->Visible())
            names << nameOf(copy, *onFilm);
    }
    return names;
}

std::vector<QStringList> FilmScreenFixture::leftOutOnEachBox(const FilmSheet &sheet)
{
    std::vector<QStringList> perBox;
    for (const FilmCell &cell : ScreenCellsForPrint(m_viewer, sheet))
        perBox.push_back(leftOut(*m_viewer.Image(int(perBox.size()) + 1), *cell.copy));
    return perBox;
}

bool FilmScreenFixture::printed(const ViewerImage &copy, int which)
{
    // The binding is used without a check, so the copy must have annotations. A line with no label
    // counts as not printed.
    const auto label = ImageAnnotationsBinding::Of(copy)->Label(which);
    return label && label->Visible() && !label->Text().isEmpty();
}

QImage FilmScreenFixture::drawnAlone(const ViewerImage &copy, const std::vector<std::shared_ptr<ViewerLabel>> &labels,
                                     QSize printed, const QRect &part)
{
    // The picture is only as large as part. Translating by part's top-left means, for a part at
    // (100, 50) sized 200 x 100, that the picture shows printed pixels 100 to 299 across and 50 to
    // 149 down.
    QImage picture(part.size(), QImage::Format_RGB32);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.translate(-part.topLeft());
    for (const auto &label : labels)
        LabelPainter::PaintLabel(painter, *label, copy.GeometryForCell(printed), QRectF(QPointF(0, 0), QSizeF(printed)));
    painter.end();
    // Converting to 8-bit grey makes a coloured ink compare by its grey level.
    return picture.convertToFormat(QImage::Format_Grayscale8);
}
