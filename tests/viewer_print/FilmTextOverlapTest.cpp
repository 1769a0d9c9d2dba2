// Texts on film never cover one another: a screen of 1, 4, 9 or 16 images,
// each with a reader's note beside the patient's name, outline numbers beside
// the patient ID and the exam date and two measurement lines, printed on
// 8 x 10 in and 14 x 17 in films. The texts' boxes on each picture do not
// meet; on the image boxes a real print SCP (DCMTK's dcmprscp) received, no
// pixel is inked by two texts (each text drawn alone gives its ink) and
// every capital is at least 2.5 mm high. What gives way is the least needed:
// a reader's measurement stays while the clinic's and the device's lines go,
// and an outline number is printed only with its measurement line.

#include "AnnotationTestSupport.h"
#include "FilmLetters.h"
#include "FilmPrintSupport.h"

#include "DicomPrintJob.h"
#include "DicomViewer.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "MeasurementLabels.h"
#include "PrintPictures.h"
#include "PrintScpPeer.h"

#include <MouseTools.h>

#include <QPainter>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>

using namespace viewer;
using annotationtest::AnnotationFixture;

namespace {

constexpr Film kFilms[] = {{"8INX10IN", 203.2, 254.0}, {"14INX17IN", 355.6, 431.8}};
constexpr int kGrids[] = {1, 2, 3, 4};   // 1, 4, 9 and 16 images

// A text of a printed picture.
struct FilmText
{
    QString name;   // what it is, for the messages
    std::shared_ptr<ViewerLabel> label;
    QRectF box;
};

class FilmTextOverlap : public AnnotationFixture
{
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        user().SetRulers(false);   // a scale, not a text
        m_viewer.resize(960, 1080);
    }

    // The screen label's box of annotation line `which` of `image`.
    static QRectF lineBox(const ViewerImage &image, int which)
    {
        const auto label = ImageAnnotationsBinding::Of(image)->Label(which);
        return LabelPainter::Bounds(*label, image.GeometryForCell(image.CellSize()),
                                    QRectF(QPointF(0, 0), QSizeF(image.CellSize())));
    }

    // Fills a grid of `side` x `side` with black mammograms, right and left
    // in turn. On each, as the reader sees the screen: a note beside the
    // patient's name, the outline number of a distance beside the exam date
    // and that of a region beside the patient ID; both measurements are in
    // the measurement lines.
    void fillScreen(int side)
    {
        m_viewer.ClearImages();
        m_viewer.SetGrid(side, side);
        for (int i = 0; i < side * side; ++i) {
            const QString laterality = i % 2 == 0 ? "R" : "L";
            auto builder = knownImage();
            builder.size(2560, 3328).flat(0).view(laterality, "CC").newInstance();
            auto image = imageOf(builder);
            open(builder, {QDate(2024, 2, 29), laterality, "CC"});
            CreateImageAnnotations(*image, false, m_viewer.CellRectAt(0).size());
            image = m_viewer.AddImage(image);
            image->WaitForPixels();
            const DisplayGeometry geometry = image->GeometryForCell(image->CellSize());
            const bool right = laterality == "R";
            // Beside a line: after its end, or before its start for a line
            // set against the right side; in image pixels.
            const auto beside = [&](int which, double before) {
                const QRectF box = lineBox(*image, which);
                const QPointF at(right ? box.right() + box.height() : box.left() - box.height() - before, box.top());
                return geometry.cellToImage(at);
            };
            auto note = MakeTextNote(*image, "MASS 12 O'CLOCK");
            note->SetImageTied(true);
            const double noteWidth = lineBox(*image, AnnotationLabel::PatientName).width();
            const QPointF noteAt = beside(AnnotationLabel::PatientName, noteWidth);
            note->SetLeft(noteAt.x());
            note->SetTop(noteAt.y());
            image->AddLabel(note);
            // A number goes 50 image pixels above and left of its outline.
            const QPointF distanceAt = beside(AnnotationLabel::ExamDate, 0) + QPointF(50, 50);
            const QPointF regionAt = beside(AnnotationLabel::PatientId, 0) + QPointF(50, 50);
            for (const auto &[tool, shape] :
                 {std::pair(MouseTool::Distance, QRectF(distanceAt, QSizeF(right ? 900 : -900, 300))),
                  std::pair(MouseTool::EllipseRegion, QRectF(regionAt, QSizeF(right ? 600 : -600, 400)))})
                DrawMeasurement(*image, tool, shape);
        }
    }

    // What a text label of a film copy is.
    static QString nameOf(const ViewerImage &copy, const ViewerLabel &label)
    {
        static const char *const lines[] = {"",      "institution", "address",  "operator", "name",  "birth date",
                                            "ID",    "exam date",   "side",     "view",     "zoom",  "window",
                                            "kVp",   "model",       "ruler",    "measure 1", "measure 2",
                                            "measure 3"};
        if (const ImageAnnotationsBinding *binding = ImageAnnotationsBinding::Of(copy))
            for (int which = 1; which <= AnnotationLabel::Count; ++which)
                if (binding->Label(which).get() == &label)
                    return QString::fromLatin1(lines[which]);
        return label.Tag() == QLatin1String("TEXT") ? QStringLiteral("note") : QStringLiteral("number ") + label.Text();
    }

    // The texts of `copy` that show on a picture of `printed` pixels.
    static std::vector<FilmText> shownTexts(const ViewerImage &copy, QSize printed)
    {
        const DisplayGeometry geometry = copy.GeometryForCell(printed);
        const QRectF whole(QPointF(0, 0), QSizeF(printed));
        std::vector<FilmText> texts;
        for (const auto &label : copy.Labels())
            if (label->LabelType() == LabelKind::Text && label->Visible() && !label->Text().isEmpty())
                texts.push_back(FilmText{nameOf(copy, *label), label, LabelPainter::Bounds(*label, geometry, whole)});
        return texts;
    }

    // The texts of the screen's image that its film copy leaves out.
    static QStringList leftOut(const ViewerImage &image, const ViewerImage &copy)
    {
        QStringList names;
        for (const auto &label : image.Labels()) {
            if (label->LabelType() != LabelKind::Text || !label->Visible() || label->Text().isEmpty())
                continue;
            const auto onFilm = copy.Labels().FindIf([&](const ViewerLabel &l) { return l.Id() == label->Id(); });
            if (onFilm && !onFilm->Visible())
                names << nameOf(copy, *onFilm);
        }
        return names;
    }

    // The pixels `text` inks on a black picture of `printed` pixels drawn alone.
    static QImage inkOf(const ViewerImage &copy, const ViewerLabel &text, QSize printed)
    {
        QImage picture(printed, QImage::Format_Grayscale8);
        picture.fill(0);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setRenderHint(QPainter::TextAntialiasing, true);
        LabelPainter::PaintLabel(painter, text, copy.GeometryForCell(printed), QRectF(QPointF(0, 0), QSizeF(printed)));
        painter.end();
        return picture;
    }

    DicomViewer m_viewer;
};

// Whether annotation line `which` of `copy` is printed.
bool printed(const ViewerImage &copy, int which)
{
    const auto label = ImageAnnotationsBinding::Of(copy)->Label(which);
    return label && label->Visible() && !label->Text().isEmpty();
}

} // namespace

// The layout's text boxes on every picture: no two meet; the reader's
// measurement lines stay as long as a line of the clinic or of the device is
// printed; an outline number is printed exactly when its measurement line is.
TEST_F(FilmTextOverlap, TheTextBoxesOfAFilmNeverMeetAndTheLeastNeededGoFirst)
{
    // A viewer of a portrait screen's half and one of a whole landscape monitor.
    for (const QSize viewer : {QSize(960, 1080), QSize(1920, 1050)})
    for (const Film &film : kFilms) {
        const FilmSheet sheet = FilmSheetOf(film.sizeId, "PORTRAIT");
        for (const int side : kGrids) {
            SCOPED_TRACE(testing::Message() << film.sizeId << ", " << side * side << " images, a viewer of "
                                            << viewer.width() << " x " << viewer.height());
            m_viewer.resize(viewer);
            fillScreen(side);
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
                    EXPECT_TRUE(printed(copy, which) || !clinicOrDevice) << line->Text().toStdString();
                    linePrinted[line->Text().section(')', 0, 0).mid(1)] = printed(copy, which);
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
// pixels that no other text inks, the printed picture shows that ink, and
// every text's capitals are at least 2.5 mm high on the sheet.
TEST_F(FilmTextOverlap, OnTheReceivedImageBoxesNoPixelIsInkedByTwoTextsAndCapitalsStayReadable)
{
    std::printf("| film | images | texts overlapping (pixels) | smallest capital (mm) | left out |\n");
    for (const Film &film : kFilms) {
        const FilmSheet sheet = FilmSheetOf(film.sizeId, "PORTRAIT");
        for (const int side : kGrids) {
            SCOPED_TRACE(testing::Message() << film.sizeId << ", " << side * side << " images");
            fillScreen(side);
            const std::vector<FilmCell> cells = ScreenCellsForPrint(m_viewer, sheet);
            const std::vector<QImage> received = PrintOnOwnScp(film, ScreenForPrint(m_viewer, sheet));
            ASSERT_EQ(received.size(), cells.size());
            int overlapping = 0;
            double smallest = 1e9;
            std::map<QString, int> leftOutCount;
            for (size_t cell = 0; cell < cells.size(); ++cell) {
                SCOPED_TRACE(testing::Message() << "image box " << cell + 1);
                const QImage &picture = received[cell];
                ASSERT_EQ(picture.size(), cells[cell].printed);
                const ViewerImage &copy = *cells[cell].copy;
                for (const QString &name : leftOut(*m_viewer.Image(int(cell) + 1), copy))
                    ++leftOutCount[name];
                // The printer fits the picture into its image box.
                const double millimetres = std::min(film.widthMillimetres / side / picture.width(),
                                                    film.heightMillimetres / side / picture.height());
                // Which text inks each pixel: 0 none, else its place + 1.
                std::vector<int> owner(size_t(picture.width()) * size_t(picture.height()), 0);
                const std::vector<FilmText> texts = shownTexts(copy, picture.size());
                for (size_t t = 0; t < texts.size(); ++t) {
                    SCOPED_TRACE(texts[t].name.toStdString());
                    const QImage ink = inkOf(copy, *texts[t].label, picture.size());
                    int inked = 0, shown = 0;
                    // A text inks its box and the pixel of its edge's shading.
                    const QRect around = texts[t].box.toAlignedRect().adjusted(-2, -2, 2, 2).intersected(ink.rect());
                    for (int y = around.top(); y <= around.bottom(); ++y) {
                        const uchar *line = ink.constScanLine(y);
                        const uchar *printedLine = picture.constScanLine(y);
                        for (int x = around.left(); x <= around.right(); ++x) {
                            if (line[x] == 0)
                                continue;
                            ++inked;
                            shown += printedLine[x] > 0 ? 1 : 0;
                            int &who = owner[size_t(y) * size_t(ink.width()) + size_t(x)];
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
            QStringList left;
            for (const auto &[name, count] : leftOutCount)
                left << QStringLiteral("%1 (%2)").arg(name).arg(count);
            std::printf("| %s | %d | %d | %.2f | %s |\n", film.sizeId, side * side, overlapping, smallest,
                        left.isEmpty() ? "nothing" : left.join(", ").toLocal8Bit().constData());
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
    fillScreen(2);
    const FilmPictures film = ScreenForPrint(m_viewer, FilmSheetOf("8INX10IN", "PORTRAIT"));
    pool.setMaxThreadCount(threads);
    ASSERT_EQ(film.pictures.size(), 4u);
    for (const QImage &picture : film.pictures)
        EXPECT_FALSE(picture.isNull());
}
