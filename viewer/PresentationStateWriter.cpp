/*
 * Builds a Grayscale Softcopy Presentation State for one ViewerImage and writes it to disk.
 * DCMTK's DcmPresentationState first derives a state from the image's own dataset. The writer then
 * deletes the derived window, displayed area, presentation LUT and graphics sequences and writes
 * what the viewer shows in their place. The local helpers check every DCMTK condition and turn a
 * bad one into an AppError. The labels become one graphic annotation, one graphic group and, per
 * role, one graphic layer each.
 */
#include "PresentationStateWriter.h"

#include "AppError.h"
#include "AtomicFile.h"
#include "ImageAnnotations.h"
#include "PresentationStateReader.h"
#include "ViewerImage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmpstat/dcmpstat.h>

#include <QFile>
#include <QPointF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace viewer {

namespace {

[[noreturn]] void fail(const QString &what, const OFCondition &status)
{
    // The message joins the caller's description with DCMTK's condition text, so the DICOM failure
    // stays visible to the user.
    throw AppError(ErrorNumber::Dicom, QStringLiteral("%1: %2").arg(what, QString::fromLatin1(status.text())));
}

void check(const OFCondition &status, const QString &what)
{
    if (status.bad())
        fail(what, status);
}

void putText(DcmItem &item, const DcmTagKey &key, const QString &value)
{
    // The value is passed as UTF-8, which matches the ISO_IR 192 character set that Build writes
    // into the dataset.
    check(item.putAndInsertString(key, value.toUtf8().constData()),
          QStringLiteral("Cannot write %1").arg(QString::fromLatin1(key.toString().c_str())));
}

void putPoint(DcmItem &item, const DcmTagKey &key, QPointF point)
{
    // Two Float32 values, x then y, as one multi-valued element; the doubles lose precision in the
    // narrowing.
    const Float32 values[] = {Float32(point.x()), Float32(point.y())};
    check(item.putAndInsertFloat32Array(key, values, 2),
          QStringLiteral("Cannot write %1").arg(QString::fromLatin1(key.toString().c_str())));
}

DcmItem &newItem(DcmItem &parent, const DcmTagKey &sequence)
{
    DcmItem *item = nullptr;
    // Item number -2 makes DCMTK append a new item, creating the sequence if it is absent, so each
    // call adds one more item rather than reusing an existing one.
    check(parent.findOrCreateSequenceItem(sequence, item, -2),
          QStringLiteral("Cannot add an item to %1").arg(QString::fromLatin1(sequence.toString().c_str())));
    return *item;
}

// Names the image in a Referenced Image Sequence of `item`.
void referenceImage(DcmItem &item, const QString &classUid, const QString &instanceUid)
{
    DcmItem &reference = newItem(item, DCM_ReferencedImageSequence);
    putText(reference, DCM_ReferencedSOPClassUID, classUid);
    putText(reference, DCM_ReferencedSOPInstanceUID, instanceUid);
}

// A graphic object's outline in image coordinates, by the reader's convention.
struct Outline
{
    QString type;
    QList<QPointF> points;
};

std::optional<Outline> outlineOf(const ViewerLabel &label, const DisplayGeometry &geometry)
{
    // Labels not tied to the image are placed in the cell: brought onto the image.
    const auto onImage = [&](QPointF p) { return label.ImageTied() ? p : geometry.cellToImage(p); };
    const double l = label.Left(), t = label.Top(), w = label.Width(), h = label.Height();
    Outline outline;
    switch (label.LabelType()) {
    case LabelKind::Ellipse:
        outline.type = QStringLiteral("ELLIPSE");
        // The two ends of the horizontal axis, then the two ends of the vertical axis; for example
        // l=10, t=20, w=40, h=10 gives (10,25), (50,25), (30,20), (30,30).
        outline.points = {QPointF(l, t + h / 2), QPointF(l + w, t + h / 2), QPointF(l + w / 2, t),
                          QPointF(l + w / 2, t + h)};
        break;
    case LabelKind::Rectangle:
        outline.type = QStringLiteral("POLYLINE");
        // Five points, with the first repeated, so that the polyline closes the rectangle.
        outline.points = {QPointF(l, t), QPointF(l + w, t), QPointF(l + w, t + h), QPointF(l, t + h), QPointF(l, t)};
        break;
    case LabelKind::Line:
    case LabelKind::Ruler:
        outline.type = QStringLiteral("POLYLINE");
        outline.points = {QPointF(l, t), QPointF(l + w, t + h)};
        break;
    case LabelKind::Arrow:
        // From the tail to the head, which is the label's start.
        outline.type = QStringLiteral("POLYLINE");
        outline.points = {QPointF(l + w, t + h), QPointF(l, t)};
        break;
    case LabelKind::Polyline:
    case LabelKind::Polygon:
        // A polyline needs at least two points; shorter ones yield nothing, and Build skips the
        // label.
        if (label.PointCount() < 2)
            return std::nullopt;
        outline.type = QStringLiteral("POLYLINE");
        outline.points = label.Points();
        // A polygon is closed by repeating its first point, unless it already ends where it
        // starts.
        if (label.LabelType() == LabelKind::Polygon && outline.points.first() != outline.points.last())
            outline.points << outline.points.first();
        break;
    default:
        // Any other kind, Text among them, has no outline; Build writes text labels by another
        // path before it gets here.
        return std::nullopt;
    }
    // Each vertex is mapped on its own after the shape is built in the label's own coordinates, so
    // a turned or mirrored cell still gives the right image points.
    for (QPointF &p : outline.points)
        p = onImage(p);
    return outline;
}

// The role word of a label (its layer and graphic group label).
QString roleOf(const ViewerLabel &label)
{
    // Arrows take the role "ARROW" whatever their tag; every other label takes its role from its
    // tag through the reader, so the two sides agree.
    if (label.LabelType() == LabelKind::Arrow)
        return QStringLiteral("ARROW");
    return PresentationStateReader::RoleOfTag(label.Tag());
}

// The image's window as the state carries it: always a positive width, the
// inversion as the Presentation LUT Shape.
struct StateWindow
{
    double centre = 0.0;
    double width = 1.0;
    bool inverse = false;
};

StateWindow windowOf(const ViewerImage &image)
{
    const double width = image.WindowWidth();
    StateWindow window;
    window.centre = image.WindowLevel();
    // A negative width means the image is shown inverted; its magnitude is kept, and it is never
    // below 1 (a width of 0 becomes 1).
    window.width = std::max(1.0, std::abs(width));
    // Inversion combines with MONOCHROME1: a width of -400 on MONOCHROME2 gives INVERSE, 400 on
    // MONOCHROME1 gives INVERSE, and -400 on MONOCHROME1 gives IDENTITY.
    window.inverse = (width < 0.0) != image.Attributes().monochrome1;
    return window;
}

// The image pixels shown in the image's cell (1-based corners, the pixel
// shown at the cell's top-left first), and whether that is the whole image.
struct ShownArea
{
    int tlhcColumn = 1, tlhcRow = 1, brhcColumn = 1, brhcRow = 1;
};

ShownArea shownArea(const ViewerImage &image, const DisplayGeometry &geometry, QSize cell)
{
    const QPointF a = geometry.cellToImage(QPointF(0.0, 0.0));
    const QPointF b = geometry.cellToImage(QPointF(cell.width(), cell.height()));
    const auto column = [&](double x, bool last) {
        // The first column is the one whose pixel holds the edge, taking image x as 0 at the first
        // pixel's left edge; x=10.2 gives column 11, and a last edge at x=50.0 gives column 50.
        const int c = last ? int(std::ceil(x)) : int(std::floor(x)) + 1;
        // The upper bound of at least 1 keeps the clamp range valid even for an image reporting 0
        // columns; x=-5.3 clamps to column 1.
        return std::clamp(c, 1, std::max(1, image.Columns()));
    };
    const auto row = [&](double y, bool last) {
        const int r = last ? int(std::ceil(y)) : int(std::floor(y)) + 1;
        return std::clamp(r, 1, std::max(1, image.Rows()));
    };
    // A mirror or turn may put the shown top-left corner at the image's right or bottom.
    ShownArea area;
    area.tlhcColumn = column(std::min(a.x(), b.x()), false);
    area.brhcColumn = column(std::max(a.x(), b.x()), true);
    area.tlhcRow = row(std::min(a.y(), b.y()), false);
    area.brhcRow = row(std::max(a.y(), b.y()), true);
    return area;
}

} // namespace

SpatialTransform SpatialTransformOf(int flipBits, int quarterTurnsCounterClockwise)
{
    // Ours mirrors first and turns after; the standard turns first and
    // mirrors after. A mirror followed by a turn is the mirror of the turn
    // the other way round, and a top-bottom mirror is a left-right one
    // followed by a half turn.
    const bool leftRight = (flipBits & 1) != 0;
    const bool topBottom = (flipBits & 2) != 0;
    // Normalises any count to 0..3, so -1 becomes 3 and 5 becomes 1.
    const int counterClockwise = ((quarterTurnsCounterClockwise % 4) + 4) % 4;
    if (leftRight == topBottom) {
        // No mirror, or both: a half turn more.
        const int turns = (counterClockwise + (topBottom ? 2 : 0)) % 4;
        // No mirror with 1 counter-clockwise turn gives 270 clockwise; both mirrors with no turn
        // give a plain 180.
        return SpatialTransform{false, ((4 - turns) % 4) * 90};
    }
    const int clockwise = (counterClockwise + (topBottom ? 2 : 0)) % 4;
    // Left-right with 1 counter-clockwise turn gives a flip with 90 clockwise; top-bottom alone
    // with no turn gives a flip with 180, which is the same picture.
    return SpatialTransform{true, clockwise * 90};
}

void MirrorAndRotationOf(const SpatialTransform &transform, int &flipBits, int &quarterTurnsCounterClockwise)
{
    // Degrees are normalised like the turns, so -90 gives 3 quarters and 450 gives 1.
    const int clockwise = ((transform.clockwiseDegrees / 90) % 4 + 4) % 4;
    flipBits = transform.horizontalFlip ? 1 : 0;
    // A turn followed by a mirror is the mirror followed by the turn the
    // other way round.
    quarterTurnsCounterClockwise = transform.horizontalFlip ? clockwise : (4 - clockwise) % 4;
}

// Only a reference is kept: the image must outlive the writer.
PresentationStateWriter::PresentationStateWriter(const ViewerImage &image) : m_image(image) {}

std::unique_ptr<DcmFileFormat> PresentationStateWriter::Build() const
{
    DcmItem *source = m_image.Data().item();
    if (!source)
        throw AppError(ErrorNumber::Dicom, QStringLiteral("The image has no attributes to reference"));
    // Tag (0008,0016) is the SOP Class UID. A missing value becomes empty and is refused just
    // below.
    const QString classUid = m_image.Data().Attribute(0x0008, 0x0016).Value().value_or(QString());
    const QString instanceUid = m_image.Data().InstanceUID().value_or(QString());
    if (classUid.isEmpty() || instanceUid.isEmpty())
        throw AppError(ErrorNumber::Dicom, QStringLiteral("The image has no SOP Class or SOP Instance UID"));

    // Patient, study and series modules, the reference to the image and its
    // modality LUT from DCMTK; the rest is written below.
    DcmPresentationState state;
    check(state.createFromImage(*source, DVPSO_ignoreOverlays, DVPSV_ignoreVOI, OFFalse, OFFalse, OFFalse,
                                DVPSG_oneLayer),
          QStringLiteral("Cannot derive a presentation state from the image"));
    const SpatialTransform transform = SpatialTransformOf(m_image.FlipState(), m_image.RotateState());
    check(state.setFlip(transform.horizontalFlip ? OFTrue : OFFalse), QStringLiteral("Cannot set the flip"));
    const DVPSRotationType rotations[] = {DVPSR_0_deg, DVPSR_90_deg, DVPSR_180_deg, DVPSR_270_deg};
    // The index is always 0 to 3, because SpatialTransformOf yields only 0, 90, 180 or 270
    // degrees.
    check(state.setRotation(rotations[transform.clockwiseDegrees / 90]), QStringLiteral("Cannot set the rotation"));
    check(state.setPresentationLabel("READER"), QStringLiteral("Cannot set the content label"));
    check(state.setPresentationDescription("Reader's window, geometry, shutter and labels"),
          QStringLiteral("Cannot set the content description"));

    auto file = std::make_unique<DcmFileFormat>();
    DcmDataset &set = *file->getDataset();
    // With OFTrue, DCMTK gives the state a new SOP Instance UID, so each written file has one of
    // its own.
    check(state.write(set, OFTrue), QStringLiteral("Cannot write the presentation state"));
    putText(set, DCM_SpecificCharacterSet, QStringLiteral("ISO_IR 192"));

    // What DCMTK derived for these is replaced by what the image shows.
    set.findAndDeleteElement(DCM_DisplayedAreaSelectionSequence);
    set.findAndDeleteElement(DCM_SoftcopyVOILUTSequence);
    set.findAndDeleteElement(DCM_GraphicLayerSequence);
    set.findAndDeleteElement(DCM_GraphicAnnotationSequence);
    set.findAndDeleteElement(DCM_PresentationLUTSequence);

    const StateWindow window = windowOf(m_image);
    DcmItem &voi = newItem(set, DCM_SoftcopyVOILUTSequence);
    referenceImage(voi, classUid, instanceUid);
    putText(voi, DCM_WindowCenter, QString::number(window.centre, 'g', 12));
    putText(voi, DCM_WindowWidth, QString::number(window.width, 'g', 12));
    // The inversion is carried only by this shape, because the Presentation LUT Sequence was
    // deleted above.
    putText(set, DCM_PresentationLUTShape, window.inverse ? QStringLiteral("INVERSE") : QStringLiteral("IDENTITY"));

    DcmItem &area = newItem(set, DCM_DisplayedAreaSelectionSequence);
    referenceImage(area, classUid, instanceUid);
    const QSize cell = m_image.CellSize();
    // The whole image is named when it is fitted to its cell or when no cell size is known, since
    // without a cell there is no shown part to compute.
    const bool whole = m_image.FitToCell() || cell.isEmpty();
    const ShownArea shown = whole ? ShownArea{1, 1, std::max(1, m_image.Columns()), std::max(1, m_image.Rows())}
                                  : shownArea(m_image, m_image.Geometry(), cell);
    // DICOM separates multiple values with a backslash, so column 1, row 1 becomes "1\1".
    const auto corner = [](int column, int row) { return QStringLiteral("%1\\%2").arg(column).arg(row); };
    putText(area, DCM_DisplayedAreaTopLeftHandCorner, corner(shown.tlhcColumn, shown.tlhcRow));
    putText(area, DCM_DisplayedAreaBottomRightHandCorner, corner(shown.brhcColumn, shown.brhcRow));
    if (whole) {
        putText(area, DCM_PresentationSizeMode, QStringLiteral("SCALE TO FIT"));
    } else {
        putText(area, DCM_PresentationSizeMode, QStringLiteral("MAGNIFY"));
        // A MAGNIFY area carries the zoom actually in use, so the reader can reproduce the same
        // scale.
        check(area.putAndInsertFloat32(DCM_PresentationPixelMagnificationRatio, Float32(m_image.ActualZoom())),
              QStringLiteral("Cannot write the magnification"));
    }
    putText(area, DCM_PresentationPixelAspectRatio, QStringLiteral("1\\1"));

    // A shutter is written only when one was given through SetShutter.
    if (m_shutter)
        WriteDisplayShutter(set, *m_shutter);

    // The reader's labels: one annotation item each, in label order.
    const DisplayGeometry geometry = m_image.Geometry();
    QStringList layers;
    // Incremented before use, so the first group ID is 1.
    Uint32 group = 0;
    const ViewerLabels &labels = m_image.Labels();
    for (int i = 1; i <= labels.Count(); ++i) {
        const ViewerLabel &label = *labels.Item(i);
        // Labels with the viewer's own annotation tag are never written.
        if (label.Tag() == AnnotationTag())
            continue;
        const QString role = roleOf(label);
        DcmItem *object = nullptr;
        std::optional<Outline> outline;
        // Text labels carry no outline; other labels without one are skipped here, before any
        // annotation item is created, so no empty items are left behind.
        if (label.LabelType() != LabelKind::Text) {
            outline = outlineOf(label, geometry);
            if (!outline)
                continue;   // nothing a state can carry
        }
        DcmItem &annotation = newItem(set, DCM_GraphicAnnotationSequence);
        referenceImage(annotation, classUid, instanceUid);
        putText(annotation, DCM_GraphicLayer, role);
        // Roles are collected once each, in the order they are first used, to build the layer
        // sequence after the loop.
        if (!layers.contains(role))
            layers << role;
        if (outline) {
            object = &newItem(annotation, DCM_GraphicObjectSequence);
            putText(*object, DCM_GraphicAnnotationUnits, QStringLiteral("PIXEL"));
            check(object->putAndInsertUint16(DCM_GraphicDimensions, 2), QStringLiteral("Cannot write a graphic"));
            check(object->putAndInsertUint16(DCM_NumberOfGraphicPoints, Uint16(outline->points.size())),
                  QStringLiteral("Cannot write a graphic"));
            std::vector<Float32> data;
            // Points are interleaved as x then y, so (10,25),(50,25) becomes 10, 25, 50, 25.
            data.reserve(size_t(outline->points.size()) * 2);
            for (const QPointF &p : outline->points) {
                data.push_back(Float32(p.x()));
                data.push_back(Float32(p.y()));
            }
            check(object->putAndInsertFloat32Array(DCM_GraphicData, data.data(), (unsigned long)data.size()),
                  QStringLiteral("Cannot write a graphic"));
            putText(*object, DCM_GraphicType, outline->type);
            putText(*object, DCM_GraphicFilled, QStringLiteral("N"));
        } else {
            object = &newItem(annotation, DCM_TextObjectSequence);
            putText(*object, DCM_UnformattedTextValue, label.Text());
            QPointF topLeft(label.Left(), label.Top());
            QPointF bottomRight(label.Left() + label.Width(), label.Top() + label.Height());
            // Texts placed in the cell are brought onto the image, as outlineOf does for graphics.
            if (!label.ImageTied()) {
                topLeft = geometry.cellToImage(topLeft);
                bottomRight = geometry.cellToImage(bottomRight);
            }
            // A text with a size gets a bounding box; a zero-size text gets only an anchor at its
            // top-left, and that anchor is not shown.
            if (label.Width() != 0.0 || label.Height() != 0.0) {
                putText(*object, DCM_BoundingBoxAnnotationUnits, QStringLiteral("PIXEL"));
                putPoint(*object, DCM_BoundingBoxTopLeftHandCorner, topLeft);
                putPoint(*object, DCM_BoundingBoxBottomRightHandCorner, bottomRight);
                putText(*object, DCM_BoundingBoxTextHorizontalJustification, QStringLiteral("LEFT"));
            } else {
                putText(*object, DCM_AnchorPointAnnotationUnits, QStringLiteral("PIXEL"));
                putPoint(*object, DCM_AnchorPoint, topLeft);
                putText(*object, DCM_AnchorPointVisibility, QStringLiteral("N"));
            }
        }
        ++group;
        // Each object gets a group of its own: the group label holds the role and the description
        // holds the label's tag.
        check(object->putAndInsertUint32(DCM_GraphicGroupID, group), QStringLiteral("Cannot write a graphic group"));
        DcmItem &groupItem = newItem(set, DCM_GraphicGroupSequence);
        check(groupItem.putAndInsertUint32(DCM_GraphicGroupID, group), QStringLiteral("Cannot write a graphic group"));
        putText(groupItem, DCM_GraphicGroupLabel, role);
        putText(groupItem, DCM_GraphicGroupDescription, label.Tag());
    }
    for (int i = 0; i < layers.size(); ++i) {
        DcmItem &layer = newItem(set, DCM_GraphicLayerSequence);
        putText(layer, DCM_GraphicLayer, layers[i]);
        // Layers are numbered 1 upwards in first-use order; roles used as ARROW, X, ARROW give
        // ARROW=1 and X=2.
        putText(layer, DCM_GraphicLayerOrder, QString::number(i + 1));
    }
    return file;
}

void PresentationStateWriter::WriteFile(const QString &path) const
{
    // The state is built before the file is touched, so a failure while building throws with
    // nothing on disk changed.
    std::unique_ptr<DcmFileFormat> file = Build();
    // The reader's work cannot be made again: flushed before and after the
    // rename, so a power loss leaves the previous state or the whole new one.
    AtomicFile target(path);
    const OFCondition status =
        file->saveFile(QFile::encodeName(target.TemporaryPath()).constData(), EXS_LittleEndianExplicit);
    if (status.bad())
        throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot write \"%1\": %2")
                                                .arg(path, QString::fromLatin1(status.text())));
    // The rename is reached only after a successful save; a failed save throws before it.
    target.Commit();
}

} // namespace viewer
