#pragma once

// Reads the graphics of a saved presentation state (a DICOM Grayscale
// Softcopy Presentation State, the ".pr" file beside an image) back into
// labels of one image, and the window the state shows it with.
//
// What is read:
// - Graphic Annotation Sequence (0070,0001) items that apply to the image: an
//   item without Referenced Image Sequence (0008,1140) applies to every image
//   of the state, one with it only to the images whose Referenced SOP
//   Instance UID it names. Items are read in file order; within an item its
//   graphic objects come first, then its text objects.
// - Graphic objects (0070,0009), by Graphic Type (0070,0023):
//     POLYLINE, INTERPOLATED  open: a polyline (kind 4) through the points;
//                             closed (last point = first) with three or four
//                             corners: a polygon (kind 5) of the corners
//     CIRCLE                  centre and a point on it: an ellipse (kind 1)
//     ELLIPSE                 ends of the major then the minor axis: the
//                             ellipse (kind 1) of the box around it
//     POINT                   a line (kind 3) of no length at the point
// - Text objects (0070,0008): a text (kind 0) at the bounding box's top-left
//   corner (its width and height those of the box), else at the anchor point.
// - The window of the Softcopy VOI LUT Sequence (0028,3110) item that applies
//   to the image (Window Width > 0 only), and whether the Presentation LUT
//   Shape (2050,0020) is INVERSE.
// - The spatial transformation: Image Horizontal Flip (0070,0041) and Image
//   Rotation (0070,0042), when the state gives them.
// - The Displayed Area Selection item that applies to the image: its corners,
//   Presentation Size Mode and magnification.
// - A rectangular or circular display shutter (see DisplayShutter).
//
// Coordinates: labels come back tied to the image, in image columns and rows
// (0, 0 the top-left corner of the first pixel). PIXEL units are those
// already; DISPLAY units (0 to 1 across the displayed area) are scaled to the
// Displayed Area Selection (0070,005A) that applies to the image, else to the
// whole image. The state's own rotation and flip are not applied to them.
//
// An object that cannot be read (no or an unknown type, an odd number of
// coordinates, a point count that disagrees with them, or fewer points than
// its type needs) is skipped; each one is named in Problems() and the rest of
// the state is still read. A file that is not readable throws AppError.
//
// How a label's tag travels in the file (the writer of these files keeps to
// it, so that a saved state reads back into the same labels):
// - Every label is its own Graphic Annotation Sequence item, in label order,
//   with Referenced Image Sequence naming the image and Graphic Layer
//   (0070,0002) the label's role: "TEXT" for a text note, "ARROW" for an
//   arrow, "MEASUREMENT" for a measurement and for its number label,
//   "GRAPHIC" for anything else; the layers are listed in the Graphic Layer
//   Sequence (0070,0060).
// - The object carries a Graphic Group ID (0070,0295, UL) of its own; the Graphic
//   Groups Sequence (0070,0234) item of that ID has Graphic Group Label
//   (0070,0207) = the role word above and Graphic Group Description
//   (0070,0208) = the label's tag, exactly (any length, any text).
// - Shapes in PIXEL units: a text note is a text object with Unformatted
//   Text Value = its text, box from (left, top) to (left + width,
//   top + height); an ellipse is an ELLIPSE through (left, top + height/2),
//   (left + width, top + height/2), (left + width/2, top),
//   (left + width/2, top + height); a rectangle a closed POLYLINE (left, top),
//   (left + width, top), (left + width, top + height), (left, top + height),
//   (left, top); a line a POLYLINE (left, top), (left + width, top + height);
//   an arrow a POLYLINE from its tail (left + width, top + height) to its
//   head (left, top); polylines and polygons their points (a polygon closed).
// - Specific Character Set (0008,0005) "ISO_IR 192".
// - A measurement's own text is not written: it is the tag of its number
//   label, the text label that follows it, and is taken from there.
// Objects without a group (states made elsewhere) get their layer's name as
// tag, unless that name would pass for a measurement tag (a number before the
// first ";") or is "ANNOTATION", the mark of the labels a viewer builds
// itself and drops before saving; those get no tag.

#include "DisplayShutter.h"
#include "PresentationStateWriter.h"
#include "ViewerLabel.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class DcmItem;

namespace viewer {

// A window read from a presentation state.
struct PresentationWindow
{
    double width = 0.0;
    double level = 0.0;
};

// The part of an image a state shows: 1-based pixel corners, the one shown
// at the top-left first (a mirror or a turn may put it right of or below the
// other), and how it is sized.
struct PresentationArea
{
    enum class SizeMode { ScaleToFit, TrueSize, Magnify };
    int tlhcColumn = 1, tlhcRow = 1, brhcColumn = 1, brhcRow = 1;
    SizeMode mode = SizeMode::ScaleToFit;
    double magnification = 1.0;
    bool operator==(const PresentationArea &) const = default;
};

class PresentationStateReader
{
public:
    // For the image of `imageUid`, `columns` x `rows` pixels.
    PresentationStateReader(const QString &imageUid, int columns, int rows);

    // Reads a presentation-state file; throws AppError when it is missing or
    // not a readable DICOM data set.
    void ReadFile(const QString &path);
    // Reads a data set in memory.
    void ReadDataSet(DcmItem &dataset);

    // The labels read, in file order, tied to the image.
    const std::vector<std::shared_ptr<ViewerLabel>> &Labels() const { return m_labels; }
    // The window of the state for the image, when it gives one.
    std::optional<PresentationWindow> Window() const { return m_window; }
    // True when the state's Presentation LUT Shape is INVERSE (high values dark).
    bool Inverse() const { return m_inverse; }
    // The state's flip and rotation, when it gives them.
    std::optional<SpatialTransform> Transform() const { return m_transform; }
    // The displayed area for the image, when the state selects one.
    std::optional<PresentationArea> DisplayedArea() const { return m_shownArea; }
    // The display shutter, when the state has one that reads.
    std::optional<DisplayShutter> Shutter() const { return m_shutter; }
    // One line for each object that was skipped.
    const QStringList &Problems() const { return m_problems; }

    // The role word (and graphic layer) of a label with tag `tag`.
    static QString RoleOfTag(const QString &tag);
    // True when `tag` names a measurement: its first ";" field is 101, 105 or 109.
    static bool IsMeasurementTag(const QString &tag);

private:
    struct Area
    {
        double left = 0.0, top = 0.0, width = 0.0, height = 0.0;
    };

    bool appliesToImage(DcmItem &item) const;
    Area displayedArea(DcmItem &dataset);
    void readWindow(DcmItem &dataset);
    void readTransform(DcmItem &dataset);
    void readGraphic(DcmItem &object, const QString &tag, const Area &area, int itemNumber, int objectNumber);
    void readText(DcmItem &object, const QString &tag, const Area &area, int itemNumber, int objectNumber);
    void skip(const QString &what, int itemNumber, int objectNumber, const QString &why);

    QString m_imageUid;
    int m_columns = 0;
    int m_rows = 0;
    std::vector<std::shared_ptr<ViewerLabel>> m_labels;
    std::optional<PresentationWindow> m_window;
    bool m_inverse = false;
    std::optional<SpatialTransform> m_transform;
    std::optional<PresentationArea> m_shownArea;
    std::optional<DisplayShutter> m_shutter;
    QStringList m_problems;
};

} // namespace viewer
