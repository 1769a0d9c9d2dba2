#pragma once

// The reader's own labels on an image: measurements (ellipse and rectangle
// regions, distances) with their number labels, text notes with arrows, and
// the drawing label a label tool arms. No widgets here.
//
// A measurement is a label whose tag is "<tool>;<position>;<n>" (tool 101,
// 105 or 109, n its number). Its number label (a text showing n, tagged with
// the measurement's text) is paired with it by identity, so removing labels
// before either never mixes them up; the position in the tag is kept only as
// the place the label had when it was added. Labels read back from a saved
// state carry no pairing: their number label is the text label that follows
// them and is tagged with their text.

#include "LabelMeasures.h"
#include "ViewerLabel.h"

#include <QString>

#include <array>
#include <memory>

namespace viewer {

class ViewerImage;

// The label colour of every tool: yellow (0x00BBGGRR).
constexpr quint32 kLabelYellow = 65535;

// A tag whose first field is 101, 105 or 109.
bool IsMeasurementTag(const QString &tag);
inline bool IsMeasurement(const ViewerLabel &label) { return IsMeasurementTag(label.Tag()); }
// The tool id of a measurement tag (its first field); 0 for another tag.
int MeasurementTool(const QString &tag);
// The number n of a measurement tag (its third field); empty for none.
QString MeasurementNumber(const QString &tag);

// The number label of a measurement of the image, null when it has none.
std::shared_ptr<ViewerLabel> NumberLabelOf(const ViewerImage &image, const ViewerLabel &measurement);

// The next measurement number: one more than the number of the measurement
// that comes last in the label list (not the largest), 1 when there is none.
QString GetNextLabelNumber(const ViewerImage &image);

// The texts, with "." as decimal separator whatever the locale.
// "(n) Area: A U² SD: S Mean: M Max: X Min: N"
QString RegionText(const QString &n, const RegionStatistics &statistics);
// "(n) L U"
QString DistanceText(const QString &n, double length, const QString &unit);
// The text of a measurement label tied to `image` (region text for 101 and
// 105, distance text for 109). Throws AppError when it cannot be measured.
QString MeasurementText(const ViewerImage &image, const ViewerLabel &label, int tool, const QString &n);
// A single-precision value with up to seven significant digits.
QString SingleText(double value);

// The three measurement lines of the on-image annotations (null where the
// image has none).
std::array<std::shared_ptr<ViewerLabel>, 3> MeasureLines(const ViewerImage &image);
// Writes a measurement text into the first measurement line that is empty
// or starts with the text's first three characters; when none does, the
// lines scroll up and the last takes the text. Throws AppError when the
// image has no measurement lines.
void ShowMeasureInfotext(ViewerImage &image, const QString &text);

// Labels as the tools make them.
std::shared_ptr<ViewerLabel> MakeDrawingLabel(int tool);
std::shared_ptr<ViewerLabel> MakeNumberLabel(const ViewerImage &image, const QString &n);
std::shared_ptr<ViewerLabel> MakeTextNote(const ViewerImage &image, const QString &text);
std::shared_ptr<ViewerLabel> MakeNoteArrow();

// Adds a finished measurement label (already tied to the image) with its
// number label, numbered, tagged and with its text. Returns the number
// label. Throws AppError when the label cannot be measured.
std::shared_ptr<ViewerLabel> AddMeasurement(ViewerImage &image, const std::shared_ptr<ViewerLabel> &measurement);
// Recomputes the text of a reshaped measurement and moves its number label
// to its corner.
void UpdateMeasurement(ViewerImage &image, ViewerLabel &measurement);
// Removes a measurement and its number label; false when the label is not
// one of the image's measurements (nothing is removed then).
bool RemoveMeasurement(ViewerImage &image, const ViewerLabel &measurement);

} // namespace viewer
