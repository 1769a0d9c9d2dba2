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
    try {
        m_currentLabel = viewer::MakeDrawingLabel(tool);
    } catch (...) {
    }
}

void ScreenMouseTools::ClearLabelSelection()
{
    try {
        const bool any = !m_hitLabels.isEmpty();
        for (const auto &label : m_hitLabels)
            label->SetMark(0);
        m_hitLabels.clear();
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
        m_labelGrabbed = true;
        m_down = point;
        m_saved = screentools::boxOf(*m_currentLabel);
        const DicomViewer *v = m_workImage->Viewer();
        const QPointF at = v->ViewerToImage(QPointF(point), v->PositionOf(m_workImage.get()));
        m_grabbedCorner = viewer::GrabbedCorner(m_saved, at);
    } catch (...) {
    }
}

void ScreenMouseTools::moveLabelTool(int index, int tool, QPoint point)
{
    if (!m_workImage)
        return;
    if (m_labelGrabbed) {
        moveGrabbed(tool, point);
    } else if (screentools::isShapeTool(tool) && m_currentLabel && m_currentLabel->RubberBand()) {
        // Beyond the image (even on the other monitor) the end point
        // stays on its edge: nothing is measured off the image.
        const QPointF end = viewer::HeldInside(QPointF(point), screentools::shownArea(*view(index), *m_workImage));
        m_currentLabel->SetWidth(end.x() - m_currentLabel->Left());
        m_currentLabel->SetHeight(end.y() - m_currentLabel->Top());
        view(index)->update();
    }
}

void ScreenMouseTools::moveGrabbed(int, QPoint point)
{
    if (!m_currentLabel)
        return;
    const QPoint d = viewer::GetOrientationState(m_workImage->RotateState(), m_workImage->FlipState(), point - m_down);
    const double dx = std::nearbyint(d.x() / viewer::AspectZoomX(*m_workImage));
    const double dy = std::nearbyint(d.y() / viewer::AspectZoomY(*m_workImage));
    switch (m_currentLabel->LabelType()) {
    case LabelKind::Text:
        m_currentLabel->SetLeft(m_saved.left + dx);
        m_currentLabel->SetTop(m_saved.top + dy);
        break;
    case LabelKind::Ellipse:
    case LabelKind::Rectangle:
        screentools::setBox(*m_currentLabel, viewer::HeldInsideImage(viewer::BoxRule(m_saved, m_grabbedCorner, dx, dy),
                                                        m_workImage->Columns(), m_workImage->Rows()));
        break;
    case LabelKind::Line:
        screentools::setBox(*m_currentLabel, viewer::HeldInsideImage(viewer::TwoPointRule(m_saved, m_grabbedCorner, dx, dy),
                                                        m_workImage->Columns(), m_workImage->Rows()));
        break;
    case LabelKind::Arrow:
        screentools::setBox(*m_currentLabel, viewer::TwoPointRule(m_saved, m_grabbedCorner, dx, dy));
        break;
    default:
        break;
    }
    m_workImage->Refresh();
}
