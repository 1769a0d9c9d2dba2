#pragma once

// The reader's saved presentation state of an image: saving what the image
// shows to "<UserDir>images/<StudyUID>/<SOPInstanceUID>.pr", removing it, and
// showing an image again as a state read back describes it.

#include <QSize>
#include <QString>

#include <optional>

namespace viewer {

class PresentationStateReader;
class ViewerImage;

// Saves the state of what `image` shows (its window, geometry, shutter and
// the reader's labels; never the labels tagged "ANNOTATION", which stay on
// the image). The file is replaced only when the new one is complete. A
// failure is logged ("ViewPortForm SavePresentationState") and told in a
// message; false then.
bool SavePresentationState(ViewerImage &image, const QString &userDir);
// Deletes the image's saved state, also a read-only one; a missing file is
// no error. Failures are logged ("ViewportForm ResetPresentationState").
void ResetPresentationState(const ViewerImage &image, const QString &userDir);

// Shows `image` as the state `reader` has read describes it: its mirror and
// rotation, window (and inversion), displayed area for a cell of `cell`
// pixels (fitted when the state shows the whole image) and its shutter.
void ApplySavedDisplay(ViewerImage &image, const PresentationStateReader &reader, QSize cell);

} // namespace viewer
