// The film copies of a marked screen, laid out without printing: an outline
// number at the end of a line takes away no line the image box prints
// without it; a number that moves off a line stays plainly its own
// outline's; the patient's name, ID, exam date, side and view are on every
// image box down to the smallest the print dialog makes (4 x 4 on an 8 x 10 in
// film either way up), whatever else has to go, or the film is refused.

#include "FilmPrintSupport.h"
#include "FilmScreenFixture.h"

#include "AppError.h"
#include "FilmAnnotationLayout.h"
#include "ImageAnnotationsBinding.h"
#include "LabelPainter.h"
#include "PrintPictures.h"

#include <gtest/gtest.h>

using namespace viewer;

namespace {

using FilmTextLayoutOfAScreen = FilmScreenFixture;
using Lines = std::array<bool, AnnotationLabel::Count + 1>;

constexpr Film kEightByTen{"8INX10IN", 203.2, 254.0}, kFourteenBySeventeen{"14INX17IN", 355.6, 431.8};

constexpr int kPatientLines[] = {AnnotationLabel::PatientName, AnnotationLabel::PatientId, AnnotationLabel::ExamDate,
                                 AnnotationLabel::Laterality, AnnotationLabel::ViewPosition};

} // namespace

// An ellipse whose number "1" lands at the end of the birth-date line: the
// box leaves out the lines it leaves out with the ellipse in the middle of
// the breast, no more, and prints the number.
TEST_F(FilmTextLayoutOfAScreen, AnOutlineNumberAtTheEndOfALineTakesAwayNoLineTheBoxPrintsWithoutIt)
{
    for (const Film &film : {kEightByTen, kFourteenBySeventeen})
        for (const int side : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << film.sizeId << ", " << side * side << " images");
            const FilmSheet sheet = FilmSheetOf(film.sizeId, "PORTRAIT");
            fillScreen(side, ReaderMarks::OutlineInTheBreast);
            const std::vector<QStringList> inTheBreast = leftOutOnEachBox(sheet);
            fillScreen(side, ReaderMarks::NumberEndsBirthDate);
            const std::vector<FilmCell> cells = ScreenCellsForPrint(m_viewer, sheet);
            ASSERT_EQ(cells.size(), inTheBreast.size());
            for (size_t cell = 0; cell < cells.size(); ++cell) {
                SCOPED_TRACE(testing::Message() << "image box " << cell + 1);
                const ViewerImage &copy = *cells[cell].copy;
                EXPECT_EQ(leftOut(*m_viewer.Image(int(cell) + 1), copy).join(", ").toStdString(),
                          inTheBreast[cell].join(", ").toStdString());
                const std::vector<FilmText> texts = shownTexts(copy, cells[cell].printed);
                EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const FilmText &t) { return t.name == "number 1"; }));
                for (size_t a = 0; a < texts.size(); ++a)
                    for (size_t b = a + 1; b < texts.size(); ++b)
                        EXPECT_FALSE(texts[a].box.intersects(texts[b].box))
                            << texts[a].name.toStdString() << " and " << texts[b].name.toStdString();
            }
        }
}

// The outlines a reader drew near the patient's lines (an ellipse whose number
// "1" ends the birth-date line, a rectangle just after the ID and exam-date
// lines), on the films where the grown lines cover the numbers: a number that
// moves off a line stands within two of its heights of its own outline and
// nearer it than any other outline, so that the reader pairs each outline
// with its own measurement line. Screens of a portrait half of a monitor and
// of a 1920 x 1080 monitor beside the toolbars and under the docked panes.
TEST_F(FilmTextLayoutOfAScreen, AMovedOutlineNumberStaysNearerItsOwnOutlineThanAnyOther)
{
    const struct
    {
        QSize screen;
        Film film;
        int side;
    } cases[] = {{QSize(960, 1080), kEightByTen, 2},
                 {QSize(960, 1080), kFourteenBySeventeen, 3},
                 {QSize(880, 880), kEightByTen, 2},
                 {QSize(880, 880), kFourteenBySeventeen, 3}};
    int moved = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "a screen of " << c.screen.width() << " x " << c.screen.height() << ", "
                                        << c.film.sizeId << ", " << c.side * c.side << " images");
        m_viewer.resize(c.screen);
        fillScreen(c.side, ReaderMarks::OutlinesNearBirthDateAndId);
        const std::vector<FilmCell> cells = ScreenCellsForPrint(m_viewer, FilmSheetOf(c.film.sizeId, "PORTRAIT"));
        for (size_t cell = 0; cell < cells.size(); ++cell) {
            SCOPED_TRACE(testing::Message() << "image box " << cell + 1);
            for (const NumberPlace &number : numberPlaces(*m_viewer.Image(int(cell) + 1), *cells[cell].copy,
                                                          cells[cell].printed)) {
                if (!number.moved)
                    continue;
                ++moved;
                EXPECT_LE(number.toOwn, 2.0 * number.height)
                    << number.name.toStdString() << " stands " << number.toOwn / number.height
                    << " of its heights from its outline";
                EXPECT_LT(number.toOwn, number.toOther)
                    << number.name.toStdString() << " stands " << number.toOwn / number.height
                    << " of its heights from its outline, " << number.toOther / number.height << " from "
                    << number.other.toStdString();
            }
        }
    }
    EXPECT_GT(moved, 0) << "no number had to move";
}

// An ellipse in the middle of the breast whose measurement line has no room
// on its box goes with its number and takes no other line with it: the box
// prints every line that it prints without the ellipse (on 4 x 4 on 8 x 10
// in, the birth date that went to make room the measurement line never
// took). Screens of a portrait half of a monitor, and as a 1920 x 1080
// monitor's half leaves them beside the toolbars and under the docked panes.
TEST_F(FilmTextLayoutOfAScreen, AMeasurementLineWithoutRoomTakesNoOtherLineWithIt)
{
    const struct
    {
        QSize screen;
        Film film;
    } cases[] = {{QSize(960, 1080), kEightByTen},
                 {QSize(960, 1080), kFourteenBySeventeen},
                 {QSize(880, 880), kEightByTen},
                 {QSize(880, 880), kFourteenBySeventeen}};
    int withoutTheirLine = 0;
    for (const auto &c : cases)
        for (const int side : {1, 2, 3, 4}) {
            SCOPED_TRACE(testing::Message() << "a screen of " << c.screen.width() << " x " << c.screen.height()
                                            << ", " << c.film.sizeId << ", " << side * side << " images");
            m_viewer.resize(c.screen);
            const FilmSheet sheet = FilmSheetOf(c.film.sizeId, "PORTRAIT");
            fillScreen(side, ReaderMarks::None);
            const std::vector<QStringList> unmarked = leftOutOnEachBox(sheet);
            fillScreen(side, ReaderMarks::OutlineInTheBreast);
            const std::vector<QStringList> perBox = leftOutOnEachBox(sheet);
            ASSERT_EQ(perBox.size(), unmarked.size());
            for (size_t cell = 0; cell < perBox.size(); ++cell) {
                SCOPED_TRACE(testing::Message() << "image box " << cell + 1);
                QStringList marked = perBox[cell];
                if (!marked.contains("measure 1"))
                    continue;   // printed, where other lines may have made room for it
                ++withoutTheirLine;
                EXPECT_TRUE(marked.removeAll("number 1") == 1) << "the number is printed without its line";
                marked.removeAll("measure 1");
                EXPECT_EQ(marked.join(", ").toStdString(), unmarked[cell].join(", ").toStdString());
            }
        }
    EXPECT_GT(withoutTheirLine, 0) << "no box left the measurement line out";
}

// The smallest image boxes: 4 x 4 on an 8 x 10 in film, upright and across,
// of a portrait screen's half and of a landscape monitor, the images upright
// and turned a quarter, marked near the patient's lines. Every box prints
// the name, ID, exam date, side and view whole on its picture, clear of any
// other text; where a picture is too low for them at a readable size (a
// landscape monitor's cell, 27.7 mm high on an upright film; they need about
// 32 mm), the film is refused before anything is made or sent.
TEST_F(FilmTextLayoutOfAScreen, ThePatientsLinesAreOnEverySmallestImageBoxOrTheFilmIsRefused)
{
    const struct
    {
        const char *orientation;
        QSize viewer;
        bool printed;
    } cases[] = {{"PORTRAIT", QSize(960, 1080), true},     // pictures 57.1 mm high
                 {"LANDSCAPE", QSize(960, 1080), true},    // 50.8 mm
                 {"LANDSCAPE", QSize(1920, 1050), true},   // 34.7 mm
                 {"PORTRAIT", QSize(1920, 1050), false}};  // 27.7 mm
    for (const auto &c : cases)
        for (const int quarterTurns : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.orientation << ", a viewer of " << c.viewer.width() << " x "
                                            << c.viewer.height() << ", turned " << quarterTurns);
            m_viewer.resize(c.viewer);
            fillScreen(4, ReaderMarks::OutlinesNearBirthDateAndId, quarterTurns);
            const FilmSheet sheet = FilmSheetOf("8INX10IN", c.orientation);
            if (!c.printed) {
                try {
                    ScreenForPrint(m_viewer, sheet);
                    ADD_FAILURE() << "the film was made";
                } catch (const AppError &e) {
                    EXPECT_EQ(e.description().toStdString(),
                              "The patient's name, ID, exam date, side and view do not fit an image box of this "
                              "film at a readable size. Choose a larger film or fewer images.");
                }
                continue;
            }
            const std::vector<FilmCell> cells = ScreenCellsForPrint(m_viewer, sheet);
            ASSERT_EQ(cells.size(), 16u);
            for (size_t cell = 0; cell < cells.size(); ++cell) {
                SCOPED_TRACE(testing::Message() << "image box " << cell + 1);
                const ViewerImage &copy = *cells[cell].copy;
                EXPECT_TRUE(cells[cell].identified);
                const QRectF picture(QPointF(0, 0), QSizeF(cells[cell].printed));
                const std::vector<FilmText> texts = shownTexts(copy, cells[cell].printed);
                for (const int which : kPatientLines) {
                    const auto line = ImageAnnotationsBinding::Of(copy)->Label(which);
                    ASSERT_TRUE(printed(copy, which)) << nameOf(copy, *line).toStdString();
                    const QRectF box = LabelPainter::Bounds(*line, copy.GeometryForCell(cells[cell].printed), picture);
                    EXPECT_TRUE(picture.contains(box)) << nameOf(copy, *line).toStdString();
                    for (const FilmText &other : texts)
                        EXPECT_TRUE(other.label == line || !other.box.intersects(box))
                            << nameOf(copy, *line).toStdString() << " and " << other.name.toStdString();
                }
            }
        }
}

// Pictures ever lower, at 0.1 mm a pixel: the lines that say whose film it is
// are never left off; first the other lines go, then the side's and the
// view's large letters grow smaller, and only a picture too low for the five
// lines even so is crowded, as is every lower one.
TEST(FilmAnnotationLayoutOfLowPictures, ThePatientsLinesAreNeverLeftOffOnlyCrowded)
{
    Lines none{};
    double emphasis = 1.0;
    bool crowded = false;
    for (int height = 3000; height >= 100; height -= 20) {
        SCOPED_TRACE(testing::Message() << "a picture " << height << " pixels high");
        const FilmAnnotationLayout layout = LayOutFilmAnnotations(QSize(1000, height), QSize(1000, height), 0.1, none, none);
        for (const int which : kPatientLines)
            EXPECT_FALSE(layout.left[size_t(which)]) << which;
        EXPECT_LE(layout.emphasis, emphasis);
        EXPECT_TRUE(layout.crowded || !crowded) << "a lower picture is crowded too";
        for (int which = 1; which <= AnnotationLabel::Count; ++which)
            EXPECT_TRUE(layout.emphasis == 1.0 || which == AnnotationLabel::Ruler || !FilmLineMayGiveWay(which) ||
                        layout.left[size_t(which)])
                << which << " is printed while the large letters shrink";
        emphasis = layout.emphasis;
        crowded = layout.crowded;
    }
    EXPECT_LT(emphasis, 1.0);
    EXPECT_TRUE(crowded);
}

// Pictures ever lower, at 0.1 mm a pixel, every line showing: a line is left
// off only where it has no room beside the lines printed; put back alone, it
// does not fit.
TEST(FilmAnnotationLayoutOfLowPictures, ALineIsLeftOffOnlyWhereItHasNoRoom)
{
    const Lines none{};
    for (int height = 3000; height >= 100; height -= 10) {
        SCOPED_TRACE(testing::Message() << "a picture " << height << " pixels high");
        const FilmAnnotationLayout layout = LayOutFilmAnnotations(QSize(1000, height), QSize(1000, height), 0.1, none, none);
        if (layout.crowded)
            continue;
        for (int which = 1; which <= AnnotationLabel::Count; ++which) {
            if (!layout.left[size_t(which)])
                continue;
            Lines others = layout.left;
            others[size_t(which)] = false;
            const FilmAnnotationLayout with = LayOutFilmAnnotations(QSize(1000, height), QSize(1000, height), 0.1, none, others);
            EXPECT_TRUE(with.crowded || with.left != others) << "line " << which << " was left off with room for it";
        }
    }
}
