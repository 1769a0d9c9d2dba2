// What the label tools share: the armed drawing label, the labels a press
// found and marks, a grabbed label's corner and its reshaping, the
// measurement lines.

#include "ScreenMouseTools.h"

#include "ScreenMouseToolsSupport.h"

#include "DicomViewer.h"
#include "MeasurementLabels.h"
#include "ViewerImage.h"
#include "ViewerLabel.h"
#include "ViewerScreens.h"

#include <ErrorLog.h>

#include <cmath>

using viewer::DicomViewer;
using viewer::ViewerImage;
using viewer::ViewerLabel;
namespace LabelKind = viewer::LabelKind;

void ScreenMouseTools::InitOnScreenLabel(int tool)
{
    // A throw from MakeDrawingLabel is swallowed and leaves the previously armed label in place.
    try {
        m_label.current = viewer::MakeDrawingLabel(tool);
    } catch (...) {
    }
}

void ScreenMouseTools::ClearLabelSelection()
{
    try {
        // Every image on the screens is refreshed only when at least one label was unmarked.
        const bool any = !m_label.hits.isEmpty();
        for (const auto &label : m_label.hits)
            label->SetMark(0);
        m_label.hits.clear();
        if (any)
            m_screens.EachImage([](ViewerImage &image) { image.Refresh(); });
    } catch (...) {
    }
}

void ScreenMouseTools::ShowMeasureInfotext(ViewerImage &image, const QString &text)
{
    RunLogged(QStringLiteral("ViewportForm ShowMeasureInfotext"), [&] { viewer::ShowMeasureInfotext(image, text); });
}

void ScreenMouseTools::PickLabelCorner(QPoint point)
{
    try {
        // The label's box and the press point are saved so that later moves are applied to the
        // original box, not added up step by step. Callers set m_label.current and m_label.image
        // first.
        m_label.grabbed = true;
        m_label.down = point;
        m_label.saved = screentools::boxOf(*m_label.current);
        const DicomViewer *v = m_label.image->Viewer();
        // The press is converted to image coordinates through the cell that holds the label's
        // image, and GrabbedCorner picks the corner from there.
        const QPointF at = v->ViewerToImage(QPointF(point), v->PositionOf(m_label.image.get()));
        m_label.corner = viewer::GrabbedCorner(m_label.saved, at);
    } catch (...) {
    }
}

void ScreenMouseTools::moveLabelTool(int index, int tool, QPoint point)
{
    // With no image from a press, there is nothing to draw on.
    if (!m_label.image)
        return;
    if (m_label.grabbed) {
        moveGrabbed(tool, point);
    } else if (screentools::isShapeTool(tool) && m_label.current && m_label.current->RubberBand()) {
        // Beyond the image (even on the other monitor) the end point
        // stays on its edge: nothing is measured off the image.
        const QPointF end = viewer::HeldInside(QPointF(point), screentools::shownArea(*view(index), *m_label.image));
        // Width and height run from the band's left and top to the held end point, so they are
        // negative when dragged up or left.
        m_label.current->SetWidth(end.x() - m_label.current->Left());
        m_label.current->SetHeight(end.y() - m_label.current->Top());
        view(index)->update();
    }
}

void ScreenMouseTools::moveGrabbed(int, QPoint point)
{
    if (!m_label.current)
        return;
    // The pointer movement is turned into the image's orientation and divided by the aspect zoom.
    // For example, 10 viewer pixels at zoom 2 give 5 image pixels, rounded to the nearest whole
    // pixel.
    const QPoint d = viewer::GetOrientationState(m_label.image->RotateState(), m_label.image->FlipState(), point - m_label.down);
    const double dx = std::nearbyint(d.x() / viewer::AspectZoomX(*m_label.image));
    const double dy = std::nearbyint(d.y() / viewer::AspectZoomY(*m_label.image));
    // Text moves as a whole. Ellipses and rectangles reshape at the grabbed corner, and lines move
    // their grabbed end, both kept inside the image. Arrows move their end without that limit.
    switch (m_label.current->LabelType()) {
    case LabelKind::Text:
        m_label.current->SetLeft(m_label.saved.left + dx);
        m_label.current->SetTop(m_label.saved.top + dy);
        break;
    case LabelKind::Ellipse:
    case LabelKind::Rectangle:
        screentools::setBox(*m_label.current, viewer::HeldInsideImage(viewer::BoxRule(m_label.saved, m_label.corner, dx, dy),
                                                        m_label.image->Columns(), m_label.image->Rows()));
        break;
    case LabelKind::Line:
        screentools::setBox(*m_label.current, viewer::HeldInsideImage(viewer::TwoPointRule(m_label.saved, m_label.corner, dx, dy),
                                                        m_label.image->Columns(), m_label.image->Rows()));
        break;
    case LabelKind::Arrow:
        screentools::setBox(*m_label.current, viewer::TwoPointRule(m_label.saved, m_label.corner, dx, dy));
        break;
    default:
        break;
    }
    m_label.image->Refresh();
}
