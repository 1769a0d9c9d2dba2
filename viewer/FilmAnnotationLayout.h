#pragma once

// The on-image annotations of a printed picture: laid out as on screen,
// grown with the picture, and never smaller than a readable height on the
// sheet they are printed on.

#include "ImageAnnotations.h"

#include <QSize>

#include <array>

namespace viewer {

class ViewerLabel;

// The least height of the capital letters of a text on the printed sheet:
// the screen's sizes on a picture of thousands of rows come out unreadably
// small.
constexpr double kLeastFilmTextMillimetres = 2.5;
// The least font size (pixels of a printed picture, a pixel of which covers
// `millimetresPerPixel` on the sheet) whose capitals are that high.
double LeastFilmFontSize(double millimetresPerPixel);

// Where the annotation labels go on a printed picture.
struct FilmAnnotationLayout
{
    double fontScale = 1.0;   // of the design font sizes
    double emphasis = 1.0;    // of the side's and the view's large letters, never below the other lines
    double margin = 0.0;      // between a text and the picture's side
    bool crowded = false;     // the lines never left off do not fit the picture
    std::array<int, AnnotationLabel::Count + 1> tops{};    // by label
    std::array<bool, AnnotationLabel::Count + 1> left{};   // left off the film
};

// The layout on a picture of `printed` pixels that shows what a cell of
// `shown` pixels shows on screen, a pixel of it covering
// `millimetresPerPixel` on the sheet: as on screen (the screen's layout grows
// with the picture), and at least so large that every text's capitals are
// kLeastFilmTextMillimetres high. The bottom group moves up when it would
// run off the picture, and down to its foot when the top group needs the
// room. A picture too low for the lines at their steps gets them closer, down
// to three quarters of the step; when even that is too much, lines are left
// off, least needed first (those that show nothing, then the institution's
// address, the operator, the model, the institution, the zoom, the window,
// the birth date, the measurement lines; FilmNeedOfLine), and the others close
// up; a line that went comes back where the lines that went after it made
// room, the most needed first; then the side's and the view's large letters
// grow smaller, down to the size of the other lines. The patient's name, ID,
// exam date, the side and the view are never left off (FilmLineMayGiveWay):
// where they do not fit even so, the layout says it is crowded.
// `showsNothing` marks the lines that are hidden or empty; `leftOff` the
// lines the caller leaves off (the others close up as for a line left off for
// room).
FilmAnnotationLayout LayOutFilmAnnotations(QSize shown, QSize printed, double millimetresPerPixel,
                                           const std::array<bool, AnnotationLabel::Count + 1> &showsNothing = {},
                                           const std::array<bool, AnnotationLabel::Count + 1> &leftOff = {});

// How much the texts of a film are needed, the least needed lowest: the order
// in which they are left off where there is no room for them all or where one
// would cover another. The lines of the institution, its address, the
// operator and the device go first, then the zoom, the window and the birth
// date; then the reader's measurement lines (each with its outline number),
// then the reader's notes; the exam date, the patient ID, the patient's name,
// the view and the laterality are the most needed.
int FilmNeedOfLine(int which);
int FilmNeedOfNote();
// Whether annotation line `which` may be left off a film, for room or to
// clear another text: not the exam date, the patient ID, the patient's name,
// the view and the laterality, which say whose film it is.
bool FilmLineMayGiveWay(int which);
// Sets the top, font size and margin (the ruler's width) of annotation label
// `which` on a picture of `printed` pixels laid out by `layout`, and hides it
// when the layout leaves it off.
void PlaceFilmAnnotationLabel(ViewerLabel &label, int which, QSize printed, const FilmAnnotationLayout &layout);

} // namespace viewer
