// Letters on film, measured where they end up: a screen with a reader's note,
// a distance and a region (their outline numbers and measurement lines) and
// the on-image annotations is printed to DCMTK's print SCP, and on the image
// boxes it received every text's capital letters are at least 2.5 mm high on
// the sheet, on 8 x 10 in and 14 x 17 in films of one and of two images; a
// line too long for its picture at that height is cut at the picture's edge
// with "...".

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

#include <QFontMetricsF>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>

using namespace viewer;
using annotationtest::AnnotationFixture;

namespace {

constexpr double kLeastCapitalMillimetres = 2.5;

class FilmLetterHeight : public AnnotationFixture
{
protected:
    void SetUp() override
    {
        AnnotationFixture::SetUp();
        user().SetRulers(false);   // a scale, not a text
        m_viewer.resize(960, 1080);
    }

    // A full-size black mammogram of `laterality` with a note, a distance and
    // a region, each measurement's text in the measurement lines.
    std::shared_ptr<ViewerImage> markedImage(const QString &laterality)
    {
        auto builder = knownImage();
        builder.size(2560, 3328).flat(0).view(laterality, "CC");
        builder.institution("HALL CLINIC").set(0x0008, 0x1090, "MAMMOMAT");
        auto image = imageOf(builder);
        open(builder, {QDate(2024, 2, 29), laterality, "CC"});
        CreateImageAnnotations(*image, false, m_viewer.CellRectAt(0).size());
        image->WaitForPixels();

        auto note = MakeTextNote(*image, "NOTE ON THE UPPER OUTER QUADRANT OF THE BREAST");
        note->SetImageTied(true);
        note->SetLeft(300);
        note->SetTop(1100);
        image->AddLabel(note);
        for (const auto &[tool, shape] : {std::pair(MouseTool::Distance, QRectF(400, 1600, 1000, 0)),
                                          std::pair(MouseTool::EllipseRegion, QRectF(500, 2000, 800, 500))})
            DrawMeasurement(*image, tool, shape);
        return image;
    }

    // What a text label of a film copy is.
    static QString kindOf(const ViewerImage &copy, const ViewerLabel &label)
    {
        if (const ImageAnnotationsBinding *binding = ImageAnnotationsBinding::Of(copy))
            for (int which = 1; which <= AnnotationLabel::Count; ++which)
                if (binding->Label(which).get() == &label)
                    return which >= AnnotationLabel::FirstMeasure ? QStringLiteral("measurement line")
                                                                  : QStringLiteral("annotation %1").arg(which);
        return label.Tag() == QLatin1String("TEXT") ? QStringLiteral("note") : QStringLiteral("outline number");
    }

    // Measures the capitals of every text of `copy` on `picture`, the image
    // box it went to on a film of `columns` boxes across; counts the texts
    // cut at the picture's side into `cut`. The kinds of text found.
    static QStringList checkLetters(const QImage &picture, const ViewerImage &copy, const Film &film, int columns,
                                    int &cut)
    {
        // The printer fits the picture into its image box.
        const double millimetres = std::min(film.widthMillimetres / columns / picture.width(),
                                            film.heightMillimetres / picture.height());
        const DisplayGeometry geometry = copy.GeometryForCell(picture.size());
        const QRectF whole(QPointF(0, 0), QSizeF(picture.size()));
        QStringList kinds;
        for (const auto &label : copy.Labels()) {
            if (label->LabelType() != LabelKind::Text || !label->Visible() || label->Text().isEmpty())
                continue;
            const QString kind = kindOf(copy, *label);
            SCOPED_TRACE(QStringLiteral("%1 \"%2\"").arg(kind, label->Text()).toStdString());
            kinds << kind.section(' ', 0, 0);
            const QRectF bounds = LabelPainter::Bounds(*label, geometry, whole);
            // Never drawn past the picture's edge: cut there instead.
            EXPECT_GE(bounds.left(), 0.0);
            EXPECT_LE(bounds.right(), whole.right());
            const QString shown = LabelPainter::ShownText(*label, geometry, whole);
            if (shown != label->Text()) {
                EXPECT_TRUE(shown.endsWith("...")) << shown.toStdString();
                ++cut;
            }
            const int height = CapitalLetterHeight(picture, bounds.toAlignedRect());
            EXPECT_GE(height * millimetres, kLeastCapitalMillimetres) << height << " pixels of " << millimetres << " mm";
        }
        return kinds;
    }

    DicomViewer m_viewer;
};

} // namespace

TEST(FilmLetterMeasure, FindsTheCapitalsOfALineAndLeavesOutWhatIsNotOne)
{
    // Drawn with the painter the films are drawn with: capitals and digits
    // on one baseline, small letters, brackets below it and a stroke beside.
    QImage picture(600, 120, QImage::Format_Grayscale8);
    picture.fill(0);
    QPainter painter(&picture);
    QFont font;
    font.setPixelSize(60);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QPointF(10, 80), QStringLiteral("(1) 119 mm"));
    painter.drawLine(QPointF(500, 0), QPointF(500, 20));
    painter.end();
    const double capital = QFontMetricsF(font).capHeight();
    const int measured = CapitalLetterHeight(picture, picture.rect());
    EXPECT_NEAR(measured, capital, 2.0);
    EXPECT_EQ(CapitalLetterHeight(picture, QRect(520, 0, 80, 120)), 0) << "nothing there";
}

// The least font size for a capital height gives capitals drawn on at least
// that many rows, wherever the line's baseline falls, and is the least size
// that does.
TEST(FilmLetterMeasure, TheLeastFontSizeForACapitalHeightDrawsCapitalsThatHigh)
{
    int shortByTheFontsOwnHeight = 0;
    for (int rows = 8; rows <= 120; ++rows) {
        SCOPED_TRACE(rows);
        const int size = int(LabelPainter::LeastFontSizeForCapitals(rows - 0.5));
        EXPECT_EQ(size, int(LabelPainter::LeastFontSizeForCapitals(rows)));
        const QFont font = LabelPainter::TextFont(size);
        for (const double offset : {0.0, 0.3, 0.55, 0.8}) {
            QImage picture(int(size * 12), int(size * 2), QImage::Format_Grayscale8);
            picture.fill(0);
            QPainter painter(&picture);
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QPointF(4, size * 1.2 + offset), QStringLiteral("NOTE (1) 119 mm"));
            painter.end();
            EXPECT_GE(CapitalLetterHeight(picture, picture.rect()), rows) << "font " << size << ", offset " << offset;
        }
        EXPECT_LT(LabelPainter::DrawnCapitalRows(LabelPainter::TextFont(size - 1)), rows) << "not the least";
        if (QFontMetricsF(LabelPainter::TextFont(size - 1)).capHeight() >= rows)
            ++shortByTheFontsOwnHeight;
    }
    // The case the drawn height is for: a size whose capital height is
    // enough draws its capitals a row short.
    EXPECT_GT(shortByTheFontsOwnHeight, 0);
}

TEST_F(FilmLetterHeight, EveryTextOnFilmHasCapitalsOfAtLeastTwoAndAHalfMillimetres)
{
    // Viewers of a screen's height and of a monitor of 1080 rows less the
    // window's bars: at the second one the capitals of a font just large
    // enough by its own capital height were drawn a row short (2.46 mm).
    const QSize viewers[] = {QSize(960, 1080), QSize(960, 992)};
    for (const Film film : {Film{"8INX10IN", 203.2, 254.0}, Film{"14INX17IN", 355.6, 431.8}}) {
        const FilmSheet sheet = FilmSheetOf(film.sizeId, "PORTRAIT");
        for (const int columns : {1, 2}) {
            for (const QSize viewer : viewers) {
                SCOPED_TRACE(QStringLiteral("%1, a screen of %2 in a viewer of %3 x %4")
                                 .arg(film.sizeId)
                                 .arg(columns)
                                 .arg(viewer.width())
                                 .arg(viewer.height())
                                 .toStdString());
                m_viewer.resize(viewer);
                m_viewer.ClearImages();
                m_viewer.SetGrid(1, columns);
                m_viewer.AddImage(markedImage("R"));
                if (columns == 2)
                    m_viewer.AddImage(markedImage("L"));

                const std::vector<QImage> received = PrintOnOwnScp(film, ScreenForPrint(m_viewer, sheet));
                ASSERT_EQ(int(received.size()), columns);
                // Where each text lies in its picture.
                const std::vector<FilmCell> cells = ScreenCellsForPrint(m_viewer, sheet);
                ASSERT_EQ(cells.size(), received.size());
                int cut = 0;
                for (size_t box = 0; box < cells.size(); ++box) {
                    ASSERT_EQ(received[box].size(), cells[box].printed);
                    const QStringList kinds = checkLetters(received[box], *cells[box].copy, film, columns, cut);
                    for (const char *kind : {"annotation", "note", "measurement", "outline"})
                        EXPECT_TRUE(kinds.contains(QLatin1String(kind))) << kind;
                }
                // Two images across a 8 inch film: the note is longer than its
                // picture is wide.
                if (columns == 2 && film.widthMillimetres < 250.0) {
                    EXPECT_GT(cut, 0);
                }
            }
        }

        // One image whole, with the film's own set of annotations.
        SCOPED_TRACE(QStringLiteral("%1, one image").arg(film.sizeId).toStdString());
        const auto image = markedImage("L");
        const std::vector<QImage> received = PrintOnOwnScp(film, ImageForPrint(*image, sheet));
        ASSERT_EQ(received.size(), 1u);
        const auto copy = PrintCopyOf(*image, sheet);
        int cut = 0;
        EXPECT_TRUE(checkLetters(received[0], *copy, film, 1, cut).contains("annotation"));
    }
}
