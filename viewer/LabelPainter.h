#pragma once

// Draws the labels of an image over its cell, and tells where a label lies.

#include "DisplayGeometry.h"
#include "ViewerLabel.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

class QPainter;

namespace viewer {

class ViewerImage;

class LabelPainter
{
public:
    // Room between a cell's side and a text aligned to it (viewer pixels),
    // besides the text's own left offset: the texts of two cells side by
    // side stay twice this apart, so that they read as two.
    static constexpr double kTextMargin = 15.0;

    // The font of a text `pixels` high (its pixel size).
    static QFont TextFont(double pixels);
    // The box of `text` drawn in the font `pixels` high: its widest line by
    // its lines.
    static QSizeF TextSize(const QString &text, double pixels);
    // The least whole pixel size whose capital letters, as drawn, stand on
    // at least `capitalPixels` rows of pixels (DrawnCapitalRows).
    static double LeastFontSizeForCapitals(double capitalPixels);
    // The rows of pixels at least half lit by the capitals of `font` drawn
    // light on dark, wherever the baseline falls.
    static int DrawnCapitalRows(const QFont &font);
    // `text` cut to `width` pixels in `font`: each line that is wider ends in
    // "..." where it reaches the width; a line that fits is kept whole.
    static QString CutToWidth(const QString &text, const QFont &font, double width);

    // Draws every visible label of `image` (when its labels are visible) in
    // `cell` (viewer pixels), the image shown with `geometry`.
    static void Paint(QPainter &painter, const ViewerImage &image, const DisplayGeometry &geometry, const QRectF &cell);
    // As Paint, for film, where the texts are laid out anew and may come to
    // lie on the reader's outlines and lines: every graphic first, then every
    // text over a dark rim a pixel wide around its letters (its shadow), so
    // that no graphic shows in or beside a letter.
    static void PaintForFilm(QPainter &painter, const ViewerImage &image, const DisplayGeometry &geometry,
                             const QRectF &cell);
    static void PaintLabel(QPainter &painter, const ViewerLabel &label, const DisplayGeometry &geometry,
                           const QRectF &cell);
    // Where the label lies in viewer pixels (its frame; for a text its text box).
    static QRectF Bounds(const ViewerLabel &label, const DisplayGeometry &geometry, const QRectF &cell);
    // The text a text label shows in `cell`: its text, cut (CutToWidth) where
    // it would run past the cell's side (less the margin for an aligned text).
    static QString ShownText(const ViewerLabel &label, const DisplayGeometry &geometry, const QRectF &cell);
    // A label point in viewer pixels.
    static QPointF Map(const ViewerLabel &label, QPointF point, const DisplayGeometry &geometry, const QRectF &cell);
};

} // namespace viewer
