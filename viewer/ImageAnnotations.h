#pragma once

// The on-image annotations of an image: everything drawn on it besides the
// reader's own work. Seventeen labels at fixed positions of the image's label
// list, all tagged "ANNOTATION":
//
//    1  Institution Name                       Hospital     top group
//    2  Institution Address                    Hospital
//    3  "Op: " operators' name                 Hospital
//    4  patient name                           Patient
//    5  "DOB: ... Age: ... <sex>"              Patient
//    6  "ID: " patient ID                      PatientID
//    7  "Exam: " study date                    ExamDate
//    8  laterality (font 54)                   Geometry
//    9  view position (font 27)                Geometry
//   10  "M<zoom>"                              Geometry
//   11  "WW: <width> WL: <level>"              Windowing    bottom group
//   12  "<kVp> kVp <filter> Grid <grid>"       System
//   13  manufacturer's model name              System
//   14  ruler                                  user's Rulers switch
//   15  measurement line 1 (font 16)           always       bottom group
//   16  measurement line 2
//   17  measurement line 3
//
// Text lines stand against the left edge of the image's cell, or against its
// right edge for a left breast. The top group counts down from the cell's top;
// the bottom group from four fifths of the cell's height, so both stay inside
// the cell however many rows the screen has. Every value taken from the image
// is shown as plain text on one line: a value that is missing or does not
// read gives an empty line, and the other lines are still built.
//
// The window, zoom and cell placement stay current by themselves: the labels
// are bound to their image (ImageAnnotationsBinding), which rewrites them on
// every change of window, zoom or cell.

#include <QDate>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class cScreenAnnotations;
class cUser;

namespace viewer {

class ViewerImage;
class ViewerLabel;

// The annotation labels by their place in the list.
namespace AnnotationLabel {
enum : int {
    Institution = 1,
    InstitutionAddress = 2,
    Operator = 3,
    PatientName = 4,
    BirthDate = 5,
    PatientId = 6,
    ExamDate = 7,
    Laterality = 8,
    ViewPosition = 9,
    Zoom = 10,
    Window = 11,
    Acquisition = 12,
    Model = 13,
    Ruler = 14,
    FirstMeasure = 15,
    LastMeasure = 17,
    Count = 17
};
}

QString AnnotationTag();   // "ANNOTATION"

// What the open-patient model knows of an image.
struct OpenImageFacts
{
    QDate examDate;          // the study's date; null when unknown
    QString laterality;      // "L", "R" or as stored
    QString viewPosition;    // "CC", "MLO", ...
};

// Finds an image among the open patients' studies; nullopt (or an AppError)
// when it is not there. The patient manager installs it, so the viewer does
// not depend on it. An empty function removes it.
using OpenImageLookup = std::function<std::optional<OpenImageFacts>(
    const QString &patientId, const QString &studyUid, const QString &imageUid)>;
void SetOpenImageLookup(OpenImageLookup lookup);
// The lookup installed now (empty when none is).
const OpenImageLookup &InstalledOpenImageLookup();

// The annotation set in force: the print set for film, else the dark set
// while the viewer's panes are hidden, else the screen set.
std::shared_ptr<cScreenAnnotations> AnnotationSetInForce(const cUser &user, bool forPrint, bool panesHidden);

// "WW: <width> WL: <level>", both whole numbers (halves to the even one);
// a negative width is an inverted window.
QString WindowLabelText(double width, double level);
// "M" and the zoom to one decimal (halves to the even one), in its shortest
// form and with a point whatever the locale: 0.5 gives "M0.5", 1 gives "M1".
QString ZoomLabelText(double zoom);

// Where the labels lie in a cell of `cell` pixels.
struct AnnotationPlacement
{
    int bottom = 0;       // B: the cell's height less a fifth, the bottom group's base
    int rulerWidth = 0;   // the cell's width
};
AnnotationPlacement PlacementForCell(QSize cell);
// How much the annotation layout is scaled down in a cell: 1 in a cell high
// enough for the design sizes (fonts 18, 54, 27 and 16, steps of 30), less in
// a smaller cell (a grid of several rows, a low screen), so that the texts of
// one cell stay inside it and the top group stays above the bottom group.
double AnnotationScale(QSize cell);
// The design font size of annotation label `which` (0 for the ruler).
double AnnotationFontSize(int which);
// Top of annotation label `which` (1 to 17) in a cell whose bottom group
// starts at `bottom`, with the layout scaled by `scale`.
int AnnotationTop(int which, int bottom, double scale = 1.0);
// Sets the top and font size (the ruler's top and width) of annotation label
// `which` for the cell.
void PlaceAnnotationLabel(ViewerLabel &label, int which, QSize cell);

// The zoom the image is shown with: its viewer's, else what fit-to-cell
// chooses for `cell`, else its own.
double ShownZoom(const ViewerImage &image, QSize cell);

struct AnnotationInputs
{
    const cScreenAnnotations *set = nullptr;   // null: every category off
    OpenImageFacts facts;
    bool rulers = false;                       // the user's Rulers switch
    QSize cell;                                // where the image will be shown (its own cell once in a viewer)
};

// Appends the seventeen labels to the image, publishes their positions
// (gWindowLabelIndex, gZoomLabelIndex, gMeasureLabelIndex) and binds them to
// the image. Nothing else of the image changes.
void AddAnnotationLabels(ViewerImage &image, const AnnotationInputs &inputs);

// Dresses a freshly read image for the screen (forPrint false) or for film
// (forPrint true): the labels of AddAnnotationLabels with the current user's
// set in force and Rulers switch, and the facts of the open-patient model;
// then the side code (4 for "L", 6 for "R") and, for the screen, the
// labels-visible switch from gShowAnnotations. For the screen, the graphics of
// the image's saved presentation state (<UserDir>images/<StudyUID>/
// <SOPInstanceUID>.pr, see PresentationStateReader) follow the seventeen
// labels, with the image fitted to its cell and shown with the state's
// window: a polyline tagged "ARROW" becomes an arrow from its second point to
// its first, any other polyline a line, a polygon the rectangle of its first
// and third corners. A film copy never gets them. `cell` is the size of the cell
// the image will take: for an image about to join a viewer a cell of its grid
// (`CellRectAt(0).size()`, the whole viewer when it is cleared to one cell);
// an image in a viewer already uses its own cell. Once in a viewer, the
// labels move with the image's real cell at its next change.
// Failures are logged ("mDICOM CreateImageAnnotations"); an image that is
// not among the open patients' images still gets all seventeen labels, with
// empty exam, laterality and view lines. A damaged object of a saved state is
// left out and the others are shown; a state that does not read is left out
// whole; either way the side code and labels-visible switch are still set.
void CreateImageAnnotations(ViewerImage &image, bool forPrint, QSize cell);

// Re-applies the visibility of the text lines 1 to 13 from an annotation set
// (after the panes were hidden or shown). Labels that are not annotation
// labels are left alone.
void ApplyAnnotationSet(ViewerImage &image, const cScreenAnnotations &set);

} // namespace viewer
