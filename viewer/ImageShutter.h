#pragma once

// The display shutter in a shown image's own attributes (Shutter Shape and
// its edges, or its centre and radius), so that whatever carries the
// attributes (a display copy, a saved state) carries the shutter too; and
// the shutter as the screen shows it: everything outside it black.

#include "DisplayShutter.h"
#include "ViewerLabel.h"

#include <QRectF>

#include <optional>

class QPainter;

namespace viewer {

class DisplayGeometry;
class ViewerImage;

// The shutter a finished drawing (an ellipse or rectangle label tied to the
// image) stands for; nullopt for any other kind of label.
std::optional<DisplayShutter> ShutterFromLabel(const ViewerLabel &tiedLabel);

// Writes the shutter into the image's attributes (a circle's centre on a
// half keeps its fraction) and redraws it. The attributes of the other shape
// that are present stay (they are ignored while the shape says otherwise).
// Throws AppError.
void WriteShutter(ViewerImage &image, const DisplayShutter &shutter);
// Removes every shutter attribute and redraws. Throws AppError.
void RemoveShutter(ViewerImage &image);
// The image's shutter, nullopt when it has none (or an unreadable one).
std::optional<DisplayShutter> ShutterOf(const ViewerImage &image);

// Blackens what lies outside the image's shutter in its cell.
void PaintShutter(QPainter &painter, const ViewerImage &image, const DisplayGeometry &geometry, const QRectF &cell);

} // namespace viewer
