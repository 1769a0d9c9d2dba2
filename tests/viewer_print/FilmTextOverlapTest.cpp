// Texts on film never cover one another and no reader's graphic crosses
// one: a screen of 1, 4, 9 or 16 images marked by a reader (a note beside the
// patient's name, outline numbers beside the patient's lines, outlines just
// after them), printed on 8 x 10 in and 14 x 17 in films. The texts' boxes on
// each picture do not meet; on the image boxes a real print SCP (DCMTK's
// dcmprscp) received, no pixel is inked by two texts, no text's pixel shows a
// graphic (each text and each graphic drawn alone gives its ink) and every
// capital is at least 2.5 mm high. The patient's name, ID, exam date and view
// are on every box; an outline number is printed only with its measurement
// line, within two of its heights of its own outline, and, where it had to
// move off a text, nearer its own outline than any other.
//
// With QARVEL_FILM_PICTURES naming a folder, the received films are written
// there as PNG files, one a film, with close-ups of the outline numbers of
// its first two boxes.

#include "FilmLetters.h"
#include "FilmPrintSupport.h"
#include "FilmScreenFixture.h"

#include "DicomViewer.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "MeasurementLabels.h"
#include "PrintPictures.h"

#include <QDir>
#include <QPainter>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace viewer;

namespace {

constexpr Film kFilms[] = {{"8INX10IN", 203.2, 254.0}, {"14INX17IN", 355.6, 431.8}};
constexpr int kGrids[] = {1, 2, 3, 4};   // 1, 4, 9 and 16 images

// A text's pixel is crossed by a graphic where the graphic drawn alone gives
// it at least about half of a graphic's light and the received film is
// lighter there than the text drawn alone by more than the shading of a
// letter's edge can vary between two drawings of it (a fraction of a pixel's
// shift of the glyphs, up to a quarter of full light).
constexpr int kHalfLight = 100;
constexpr int kLetterShading = 96;

struct Marked
{
    ReaderMarks marks;
    const char *name;
};
constexpr Marked kMarks[] = {{ReaderMarks::NumbersBesideIdAndExamDate, "numbers-beside-id-and-exam-date"},
                             {ReaderMarks::OutlinesNearBirthDateAndId, "outlines-near-birth-date-and-id"}};

using FilmTextOverlap = FilmScreenFixture;

// The image boxes of a film side by side as the printer lays them out,
// reduced to at most `tallest` pixels high.
QImage filmOf(const std::vector<QImage> &boxes, int side, int tallest)
{
    QSize box;
    for (const QImage &picture : boxes)
        box = box.expandedTo(picture.size());
    QImage film(box.width() * side, box.height() * side, QImage::Format_Grayscale8);
    film.fill(40);   // the film between the boxes
    QPainter painter(&film);
    for (size_t i = 0; i < boxes.size(); ++i)
        painter.drawImage(QPoint(int(i) % side * box.width(), int(i) / side * box.height()), boxes[i]);
    painter.end();
    return film.height() > tallest ? film.scaledToHeight(tallest, Qt::SmoothTransformation) : film;
}

// The part of a received `picture` of `copy` around its outlines, four of
// their numbers' heights all round: where the numbers are looked for.
QImage numbersCloseUp(const ViewerImage &copy, const QImage &picture)
{
    const QRectF whole(QPointF(0, 0), QSizeF(picture.size()));
    const DisplayGeometry geometry = copy.GeometryForCell(picture.size());
    QRectF around;
    for (const auto &label : copy.Labels())
        if (const auto number = IsMeasurement(*label) ? NumberLabelOf(copy, *label) : nullptr) {
            const double h = LabelPainter::Bounds(*number, geometry, whole).height();
            around = around.united(LabelPainter::Bounds(*label, geometry, whole).adjusted(-4 * h, -4 * h, 4 * h, 4 * h));
        }
    return picture.copy(around.intersected(whole).toAlignedRect());
}

// "a, b (boxes 1, 3)" for each set of lines left out, "nothing" for none.
QString leftOutPerBox(const std::vector<QStringList> &perBox)
{
    std::map<QString, QStringList> boxesOf;
    for (size_t box = 0; box < perBox.size(); ++box)
        boxesOf[perBox[box].isEmpty() ? QStringLiteral("nothing") : perBox[box].join(", ")] << QString::number(box + 1);
    QStringList parts;
    for (const auto &[lines, boxes] : boxesOf)
        parts << QStringLiteral("%1 (box%2 %3)").arg(lines, boxes.size() > 1 ? "es" : "", boxes.join(" "));
    return parts.join("; ");
}

} // namespace

// The layout's text boxes on every picture: no two meet; the reader's
// measurement lines stay as long as a line of the clinic or of the device is
// printed, unless the line went with its outline number, which where the
// reader set it covers a text and found no place near its own outline; an
// outline number is printed exactly when its measurement line is.
TEST_F(FilmTextOverlap, TheTextBoxesOfAFilmNeverMeetAndTheLeastNeededGoFirst)
{
    // A viewer of a portrait screen's half and one of a whole landscape monitor.
    for (const QSize viewer : {QSize(960, 1080), QSize(1920, 1050)})
    for (const Marked &marked : kMarks)
    for (const Film &film : kFilms) {
        const FilmSheet sheet = FilmSheetOf(film.sizeId, "PORTRAIT");
        for (const int side : kGrids) {
            SCOPED_TRACE(testing::Message() << marked.name << ", " << film.sizeId << ", " << side * side
                                            << " images, a viewer of " << viewer.width() << " x " << viewer.height());
            m_viewer.resize(viewer);
            fillScreen(side, marked.marks);
            const std::vector<FilmCell> cells = ScreenCellsForPrint(m_viewer, sheet);
            const std::vector<FilmCell> again = ScreenCellsForPrint(m_viewer, sheet);
            ASSERT_EQ(int(cells.size()), side * side);
            ASSERT_EQ(again.size(), cells.size());
            for (size_t cell = 0; cell < cells.size(); ++cell) {
                SCOPED_TRACE(testing::Message() << "image box " << cell + 1);
                const ViewerImage &copy = *cells[cell].copy;
                const std::vector<FilmText> texts = shownTexts(copy, cells[cell].printed);
                // The same screen gives the same film.
                const std::vector<FilmText> textsAgain = shownTexts(*again[cell].copy, again[cell].printed);
                ASSERT_EQ(textsAgain.size(), texts.size());
                for (size_t t = 0; t < texts.size(); ++t)
                    EXPECT_EQ(textsAgain[t].box, texts[t].box) << texts[t].name.toStdString();
                for (size_t a = 0; a < texts.size(); ++a)
                    for (size_t b = a + 1; b < texts.size(); ++b)
                        EXPECT_FALSE(texts[a].box.intersects(texts[b].box))
                            << texts[a].name.toStdString() << " and " << texts[b].name.toStdString();

                bool clinicOrDevice = false;
                for (const int which : {AnnotationLabel::Institution, AnnotationLabel::InstitutionAddress,
                                        AnnotationLabel::Operator, AnnotationLabel::Acquisition, AnnotationLabel::Model})
                    clinicOrDevice = clinicOrDevice || printed(copy, which);
                std::map<QString, bool> linePrinted;   // by the outline number it names
                for (int which = AnnotationLabel::FirstMeasure; which <= AnnotationLabel::LastMeasure; ++which) {
                    const auto line = ImageAnnotationsBinding::Of(copy)->Label(which);
                    if (line->Text().isEmpty())
                        continue;
                    const QString number = line->Text().section(')', 0, 0).mid(1);
                    EXPECT_TRUE(printed(copy, which) || !clinicOrDevice ||
                                coversATextWhereTheReaderSetIt(*m_viewer.Image(int(cell) + 1), copy, number,
                                                               cells[cell].printed))
                        << line->Text().toStdString();
                    linePrinted[number] = printed(copy, which);
                }
                int numbers = 0;
                for (const auto &label : copy.Labels()) {
                    if (!IsMeasurement(*label))
                        continue;
                    const auto number = NumberLabelOf(copy, *label);
                    ASSERT_NE(number, nullptr);
                    ++numbers;
                    EXPECT_EQ(number->Visible(), linePrinted[number->Text()]) << "outline number " << number->Text().toStdString();
                }
                EXPECT_EQ(numbers, 2);
            }
        }
    }
}

// On the image boxes a real print SCP received: each text drawn alone inks
// pixels that no other text inks and on which no graphic drawn alone shows
// (the received picture there is no lighter than the text's own), every
// text's capitals are at least 2.5 mm high on the sheet, the patient's
// name, ID, exam date and view are on every box, and every outline number
// stands within two of its heights of its own outline and, where it moved
// off a text, nearer its own outline than any other (one the reader set
// nearer another stays where the reader set it). Prints per film the pixels
// of both kinds, the smallest capital, the outline numbers' distances and
// the lines each box leaves out.
TEST_F(FilmTextOverlap, OnTheReceivedImageBoxesNoTextCoversAnotherOrIsCrossedAndThePatientIsOnEveryBox)
{
    const QString pictures = qEnvironmentVariable("QARVEL_FILM_PICTURES");
    std::printf("| marks | film | images | pixels inked by two texts | text pixels crossed by a graphic | "
                "smallest capital (mm) | outline numbers (moved) | farthest from its outline (heights) | "
                "not nearer its own outline: moved / where the reader set it | left out |\n");
    for (const Marked &marked : kMarks)
    for (const Film &film : kFilms) {
        const FilmSheet sheet = FilmSheetOf(film.sizeId, "PORTRAIT");
        for (const int side : kGrids) {
            SCOPED_TRACE(testing::Message() << marked.name << ", " << film.sizeId << ", " << side * side << " images");
            fillScreen(side, marked.marks);
            const std::vector<FilmCell> cells = ScreenCellsForPrint(m_viewer, sheet);
            const std::vector<QImage> received = PrintOnOwnScp(film, ScreenForPrint(m_viewer, sheet));
            if (!pictures.isEmpty())
                filmOf(received, side, 2400)
                    .save(QDir(pictures).filePath(QStringLiteral("%1-%2-%3.png").arg(marked.name, film.sizeId).arg(side * side)));
            int overlapping = 0, crossed = 0, numbers = 0, moved = 0, movedAmbiguous = 0, readersAmbiguous = 0;
            double smallest = 1e9, farthest = 0.0;
            std::vector<QStringList> leftOutOf;
            for (size_t cell = 0; cell < cells.size(); ++cell) {
                SCOPED_TRACE(testing::Message() << "image box " << cell + 1);
                const QImage &picture = received[cell];
                ASSERT_EQ(picture.size(), cells[cell].printed);
                const ViewerImage &copy = *cells[cell].copy;
                leftOutOf.push_back(leftOut(*m_viewer.Image(int(cell) + 1), copy));
                for (const NumberPlace &number : numberPlaces(*m_viewer.Image(int(cell) + 1), copy, picture.size())) {
                    SCOPED_TRACE(number.name.toStdString());
                    ++numbers;
                    moved += number.moved ? 1 : 0;
                    farthest = std::max(farthest, number.toOwn / number.height);
                    EXPECT_LE(number.toOwn, 2.0 * number.height) << number.toOwn / number.height << " heights";
                    if (number.toOwn < number.toOther)
                        continue;
                    (number.moved ? movedAmbiguous : readersAmbiguous)++;
                    EXPECT_FALSE(number.moved) << number.toOwn / number.height << " heights from its outline, "
                                               << number.toOther / number.height << " from "
                                               << number.other.toStdString();
                }
                if (cell < 2 && !pictures.isEmpty())   // a right and a left image
                    numbersCloseUp(copy, picture)
                        .save(QDir(pictures).filePath(QStringLiteral("crop-%1-%2-%3-box%4-numbers.png")
                                                          .arg(marked.name, film.sizeId)
                                                          .arg(side * side)
                                                          .arg(cell + 1)));
                for (const int which : {AnnotationLabel::PatientName, AnnotationLabel::PatientId, AnnotationLabel::ExamDate,
                                        AnnotationLabel::Laterality, AnnotationLabel::ViewPosition})
                    EXPECT_TRUE(printed(copy, which)) << which;
                // The printer fits the picture into its image box.
                const double millimetres = std::min(film.widthMillimetres / side / picture.width(),
                                                    film.heightMillimetres / side / picture.height());
                // Which text inks each pixel: 0 none, else its place + 1.
                std::vector<int> owner(size_t(picture.width()) * size_t(picture.height()), 0);
                const std::vector<FilmText> texts = shownTexts(copy, picture.size());
                const auto graphics = shownGraphics(copy);
                for (size_t t = 0; t < texts.size(); ++t) {
                    SCOPED_TRACE(texts[t].name.toStdString());
                    // A text inks its box and the pixel of its edge's shading.
                    const QRect around = texts[t].box.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(picture.rect());
                    // The text and the graphics there, each drawn alone.
                    const QImage ink = drawnAlone(copy, {texts[t].label}, picture.size(), around);
                    const QImage graphicsInk = drawnAlone(copy, graphics, picture.size(), around);
                    int inked = 0, shown = 0;
                    for (int y = around.top(); y <= around.bottom(); ++y) {
                        const uchar *alone = ink.constScanLine(y - around.top());
                        const uchar *graphic = graphicsInk.constScanLine(y - around.top());
                        const uchar *printedLine = picture.constScanLine(y);
                        for (int x = around.left(); x <= around.right(); ++x) {
                            const int text = alone[x - around.left()];
                            if (text == 0)
                                continue;
                            ++inked;
                            shown += printedLine[x] > 0 ? 1 : 0;
                            if (graphic[x - around.left()] >= kHalfLight && printedLine[x] > text + kLetterShading &&
                                crossed++ < 3)
                                ADD_FAILURE() << "(" << x << ", " << y << ") of the text shows a graphic: "
                                              << int(printedLine[x]) << " where the text alone gives " << text;
                            int &who = owner[size_t(y) * size_t(picture.width()) + size_t(x)];
                            if (who != 0) {
                                if (overlapping++ < 3)
                                    ADD_FAILURE() << "(" << x << ", " << y << ") inked by "
                                                  << texts[size_t(who - 1)].name.toStdString();
                            }
                            who = int(t) + 1;
                        }
                    }
                    EXPECT_GT(inked, 0);
                    EXPECT_GT(shown, inked * 9 / 10) << "the printed picture shows the text";
                    const int height = CapitalLetterHeight(picture, texts[t].box.toAlignedRect());
                    smallest = std::min(smallest, height * millimetres);
                    EXPECT_GE(height * millimetres, 2.5) << height << " pixels of " << millimetres << " mm";
                }
            }
            EXPECT_EQ(overlapping, 0);
            EXPECT_EQ(crossed, 0);
            std::printf("| %s | %s | %d | %d | %d | %.2f | %d (%d) | %.2f | %d / %d | %s |\n", marked.name, film.sizeId,
                        side * side, overlapping, crossed, smallest, numbers, moved, farthest, movedAmbiguous,
                        readersAmbiguous, leftOutPerBox(leftOutOf).toLocal8Bit().constData());
        }
    }
}

// A screen of more images than the global thread pool has threads: each
// picture renders its rows in bands on that pool and waits for them, so
// pictures that took every thread of it waited for ever.
TEST_F(FilmTextOverlap, AScreenOfMoreImagesThanThePoolHasThreadsIsPrinted)
{
    QThreadPool &pool = *QThreadPool::globalInstance();
    const int threads = pool.maxThreadCount();
    pool.setMaxThreadCount(2);
    fillScreen(2, ReaderMarks::NumbersBesideIdAndExamDate);
    const FilmPictures film = ScreenForPrint(m_viewer, FilmSheetOf("8INX10IN", "PORTRAIT"));
    pool.setMaxThreadCount(threads);
    ASSERT_EQ(film.pictures.size(), 4u);
    for (const QImage &picture : film.pictures)
        EXPECT_FALSE(picture.isNull());
}
