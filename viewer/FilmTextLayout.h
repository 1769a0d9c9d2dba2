#pragma once

// The texts of a film copy laid out together for its printed picture: the
// annotation lines as LayOutFilmAnnotations places them, the reader's notes
// and outline numbers grown to the least film size where they are anchored,
// and none covering another (FilmTextsLeftOff decides what gives way).

#include <QSize>

namespace viewer {

class ViewerImage;

// Lays the on-image texts of `copy` (a copy bound to its annotations) out for
// a picture of `printed` pixels that shows what a cell of `shown` pixels
// shows on screen, a pixel of it covering `millimetresPerPixel` on the sheet:
// the reader's texts grown to the least size there, an outline number
// printed only with the measurement line that names it, the zoom line telling
// the printed zoom, and where texts would cover one another, a reader's text
// moved a little up or down (or against a side of the picture; an outline
// number only where it stays within two of its heights of its own outline and
// nearer it than any other) or the least needed text that can clear the
// overlap left off (only the number with its line where the number stands as
// near another outline). Deterministic: the same copy gives the same film. False
// when the lines that say whose film it is (the patient's name, ID, exam
// date, side and view that the copy shows) do not all fit whole on the
// picture at a readable size.
bool LayOutTextsForFilm(ViewerImage &copy, QSize shown, QSize printed, double millimetresPerPixel);

} // namespace viewer
