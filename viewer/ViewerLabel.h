#pragma once

// A label drawn on an image: a text, a shape or a line.
//
// Coordinates: a label that is not tied to the image is placed in pixels of
// the image's cell (0, 0 is the cell's top-left corner); a label tied to the
// image (SetImageTied) is placed in image columns and rows and follows the
// image's zoom, scroll, mirrors and rotation. Widths and heights may be
// negative (a shape drawn leftwards or upwards); a line or an arrow runs from
// (left, top) to (left + width, top + height), an arrow's head at its start.
//
// A text label without a width is set against the cell's edge given by its
// alignment (left, centre, right), its left value moving it inwards; with a
// width it is set inside the box from left to left + width.

#include "KeyedCollection.h"

#include <QList>
#include <QPointF>
#include <QString>

namespace viewer {

// Kinds of label.
namespace LabelKind {
enum : int {
    Text = 0,
    Ellipse = 1,
    Rectangle = 2,
    Line = 3,
    Polyline = 4,
    Polygon = 5,
    Arrow = 10,
    Ruler = 11
};
}

class ViewerLabel
{
public:
    ViewerLabel();

    // A number of its own, given when the label is made and kept by copies
    // (a display copy's labels keep their originals' identities), so that
    // a label is found again whatever is added or removed before it.
    quint64 Id() const { return m_id; }
    // The label that belongs to this one (a measurement's number label),
    // 0 for none.
    quint64 PairedId() const { return m_pairedId; }
    void SetPairedId(quint64 id) { m_pairedId = id; }

    enum Alignment { AlignLeft = 0, AlignCentre = 1, AlignRight = 2 };

    int LabelType() const { return m_kind; }
    void SetLabelType(int kind) { m_kind = kind; }

    double Left() const { return m_left; }
    double Top() const { return m_top; }
    double Width() const { return m_width; }
    double Height() const { return m_height; }
    void SetLeft(double value) { m_left = value; }
    void SetTop(double value) { m_top = value; }
    void SetWidth(double value) { m_width = value; }
    void SetHeight(double value) { m_height = value; }

    QString Text() const { return m_text; }
    void SetText(const QString &text) { m_text = text; }
    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag) { m_tag = tag; }

    // Text height in pixels of the cell (or of the image when tied).
    double FontSize() const { return m_fontSize; }
    void SetFontSize(double size) { m_fontSize = size; }
    int Alignment() const { return m_alignment; }
    void SetAlignment(int alignment) { m_alignment = alignment; }
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }

    // Colour as 0x00BBGGRR (red in the low byte); white by default.
    quint32 ForeColour() const { return m_colour; }
    void SetForeColour(quint32 colour) { m_colour = colour; }
    double LineWidth() const { return m_lineWidth; }
    void SetLineWidth(double width) { m_lineWidth = width; }

    bool ImageTied() const { return m_imageTied; }
    void SetImageTied(bool tied) { m_imageTied = tied; }

    // Selection mark: 0 none; any other value draws the label's frame in the
    // mark colour.
    int Mark() const { return m_mark; }
    void SetMark(int mark) { m_mark = mark; }
    quint32 MarkColour() const { return m_markColour; }
    void SetMarkColour(quint32 colour) { m_markColour = colour; }

    // On while the label is being drawn by the mouse (rubber band).
    bool RubberBand() const { return m_rubberBand; }
    void SetRubberBand(bool on) { m_rubberBand = on; }

    // Points of a polyline or polygon, in the label's coordinates.
    const QList<QPointF> &Points() const { return m_points; }
    void SetPoints(const QList<QPointF> &points) { m_points = points; }
    void AddPoint(QPointF point) { m_points.append(point); }
    int PointCount() const { return int(m_points.size()); }
    // Coordinates x1, y1, x2, y2, ... at 1-based `position`; 0 past the end.
    double PointCoordinate(int position) const;

private:
    quint64 m_id = 0;
    quint64 m_pairedId = 0;
    int m_kind = LabelKind::Text;
    double m_left = 0.0;
    double m_top = 0.0;
    double m_width = 0.0;
    double m_height = 0.0;
    QString m_text;
    QString m_tag;
    double m_fontSize = 18.0;
    int m_alignment = AlignLeft;
    bool m_visible = true;
    quint32 m_colour = 0xFFFFFF;
    double m_lineWidth = 1.0;
    bool m_imageTied = false;
    int m_mark = 0;
    quint32 m_markColour = 0x00FFFF;
    bool m_rubberBand = false;
    QList<QPointF> m_points;
};

// The labels of one image, 1-based, in drawing order.
using ViewerLabels = KeyedCollection<ViewerLabel>;

} // namespace viewer
