#pragma once

// A screen of black mammograms, right and left in turn, marked by a reader
// as the film tests need, and what their film copies show: the texts, the
// lines left out, each text's or graphic's ink drawn alone.

#include "AnnotationTestSupport.h"

#include "DicomViewer.h"
#include "PrintPictures.h"

#include <QImage>
#include <QRectF>
#include <QStringList>

#include <memory>
#include <vector>

// Where a printed outline number stands against the outlines and lines of
// its picture, in pixels of the picture (a region counts by its frame, where
// the tools set its number; OutlineProximity).
struct NumberPlace
{
    QString name;            // "number 1"
    double height = 0.0;     // of its text box
    double toOwn = 0.0;      // from its box to its own outline
    double toOther = 0.0;    // to the nearest other outline or line, infinite for none
    QString other;           // which that is: "outline 2"
    bool moved = false;      // not where the reader set it on the screen
};

// What the reader has drawn on each image of the screen.
enum class ReaderMarks {
    // Nothing: the images as they come.
    None,
    // A note beside the patient's name; the outline number of a distance
    // beside the exam date and that of an ellipse region beside the patient ID.
    NumbersBesideIdAndExamDate,
    // A note beside the patient's name; an ellipse region whose outline
    // number ends the birth-date line; a rectangle region just after the ID
    // and exam-date lines, beside both.
    OutlinesNearBirthDateAndId,
    // Only that ellipse region, its number at the end of the birth-date line.
    NumberEndsBirthDate,
    // Only that ellipse region, moved to the middle of the breast.
    OutlineInTheBreast,
};

// A text of a printed picture.
struct FilmText
{
    QString name;   // what it is, for the messages
    std::shared_ptr<viewer::ViewerLabel> label;
    QRectF box;
};

class FilmScreenFixture : public annotationtest::AnnotationFixture
{
protected:
    void SetUp() override;

    // Fills a grid of `side` x `side` with black mammograms, right and left in
    // turn, turned `quarterTurns` to the right, each marked with `marks` as
    // the reader sees the screen; the measurements are in the measurement
    // lines.
    void fillScreen(int side, ReaderMarks marks, int quarterTurns = 0);

    // The screen label's box of annotation line `which` of `image`.
    static QRectF lineBox(const viewer::ViewerImage &image, int which);
    // What a text label of a film copy is: "name", "ID", "note", "number 1".
    static QString nameOf(const viewer::ViewerImage &copy, const viewer::ViewerLabel &label);
    // The texts of `copy` that show on a picture of `printed` pixels.
    static std::vector<FilmText> shownTexts(const viewer::ViewerImage &copy, QSize printed);
    // The reader's graphics (outlines, distances, arrows) of `copy` that show.
    static std::vector<std::shared_ptr<viewer::ViewerLabel>> shownGraphics(const viewer::ViewerImage &copy);
    // The outline numbers that film copy `copy` of the screen's `image`
    // prints on a picture of `printed` pixels.
    static std::vector<NumberPlace> numberPlaces(const viewer::ViewerImage &image, const viewer::ViewerImage &copy,
                                                 QSize printed);
    // Whether outline number `number` of film copy `copy` of the screen's
    // `image`, put back where the reader set it, covers a text printed on a
    // picture of `printed` pixels.
    static bool coversATextWhereTheReaderSetIt(const viewer::ViewerImage &image, const viewer::ViewerImage &copy,
                                               const QString &number, QSize printed);
    // The texts of the screen's image that its film copy leaves out.
    static QStringList leftOut(const viewer::ViewerImage &image, const viewer::ViewerImage &copy);
    // The texts that each image box of the screen's film on `sheet` leaves
    // out, box by box.
    std::vector<QStringList> leftOutOnEachBox(const viewer::FilmSheet &sheet);
    // Whether annotation line `which` of `copy` is printed.
    static bool printed(const viewer::ViewerImage &copy, int which);
    // The part `part` of a picture of `printed` pixels with `labels` of
    // `copy` drawn alone on black, grey as a film picture is.
    static QImage drawnAlone(const viewer::ViewerImage &copy,
                             const std::vector<std::shared_ptr<viewer::ViewerLabel>> &labels, QSize printed,
                             const QRect &part);

    viewer::DicomViewer m_viewer;
};
