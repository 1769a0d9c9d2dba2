// The viewing tools of the screens: windowing, pan and the magnifier.

#include "ScreenMouseTools.h"

#include "ScreenMouseToolsSupport.h"

#include "DicomViewer.h"
#include "ViewerImage.h"
#include "ViewerScreens.h"

#include <AppState.h>
#include <cUser.h>

using viewer::DicomViewer;
using viewer::ViewerImage;
using viewer::ViewerLabel;

// ------------------------------------------------------------------ windowing

void ScreenMouseTools::pressWindowing(const std::shared_ptr<ViewerImage> &image, QPoint point)
{
    m_windowStep = viewer::WindowStepFor(gCurrentUser ? gCurrentUser->DefaultWindowing() : 0, m_windowStep);
    image->SetQuality(viewer::DisplayQuality::Interactive);
    m_windowDrag.emplace(image->WindowWidth(), image->WindowLevel(), m_windowStep, point);
    m_windowedImage = image;
}

void ScreenMouseTools::moveWindowing(QPoint point)
{
    if (m_windowedImage && m_windowDrag)
        m_windowedImage->SetWindow(m_windowDrag->Level(point), m_windowDrag->Width(point));
}

void ScreenMouseTools::releaseWindowing()
{
    if (m_windowedImage)
        m_windowedImage->SetQuality(viewer::DisplayQuality::Rest);
    m_windowedImage.reset();
    m_windowDrag.reset();
}

// ------------------------------------------------------------------ pan

void ScreenMouseTools::pressPan(int index, const std::shared_ptr<ViewerImage> &image, QPoint point)
{
    view(index)->setCursor(Qt::OpenHandCursor);
    if (image->FitToCell())
        m_screens.FitImage(*image);
    image->SetQuality(viewer::DisplayQuality::Interactive);
    m_pannedImage = image;
    m_dragBase = QPointF(image->ScrollX() + point.x(), image->ScrollY() + point.y());
}

void ScreenMouseTools::movePan(QPoint point)
{
    if (!m_pannedImage)
        return;
    m_pannedImage->SetRedraw(false);
    m_pannedImage->SetScrollX(m_dragBase.x() - point.x());
    m_pannedImage->SetScrollY(m_dragBase.y() - point.y());
    m_pannedImage->SetRedraw(true);
}

void ScreenMouseTools::releasePan(int index)
{
    view(index)->unsetCursor();
    if (m_pannedImage)
        m_pannedImage->SetQuality(viewer::DisplayQuality::Rest);
    m_pannedImage.reset();
}

// ------------------------------------------------------------------ magnifier

void ScreenMouseTools::pressMagnifier(int index, int position, QPoint point)
{
    DicomViewer *v = view(index);
    const auto source = v->Image(position);
    const bool redraw = v->Redraw();
    v->SetRedraw(false);
    auto copy = source->DisplayCopy();
    copy->SetRedraw(false);
    copy->SetOutline(false, 0xFFFFFF, 0);
    copy->Labels().Clear();
    copy->SetFitToCell(false);
    copy->SetZoom(2.0 * source->ActualZoom());
    m_magnifierHalf = viewer::MagnifierHalf(gCurrentUser ? gCurrentUser->MagnifierSize() : 0);
    copy->SetCell(viewer::MagnifierCell(point, m_magnifierHalf, v->size()));
    m_magnifier = v->AddImage(copy);
    m_magnified = source;
    v->SetRedraw(redraw);
    v->setCursor(Qt::BlankCursor);
    UpdateMagnifier(index, point);
    m_magnifier->SetRedraw(true);
}

void ScreenMouseTools::UpdateMagnifier(int screen, QPoint point)
{
    DicomViewer *v = view(screen);
    if (!m_magnifier || !m_magnified)
        return;
    const int source = v->PositionOf(m_magnified.get());
    const int magnifier = v->PositionOf(m_magnifier.get());
    if (source == 0 || magnifier == 0 || !v->ImageRect(source).contains(point))
        return;
    const QPointF imagePoint = v->ViewerToImage(QPointF(point), source);
    m_magnifier->SetRedraw(false);
    m_magnifier->SetCell(viewer::MagnifierCell(point, m_magnifierHalf, v->size()));
    // The image point under the pointer lies under the pointer in the
    // magnifier too, wherever the thousandths put its square.
    const QRect square = v->ImageRect(magnifier);
    const QPointF shown = m_magnifier->Geometry().imageToDisplay(imagePoint) * m_magnifier->Zoom();
    m_magnifier->SetScrollX(shown.x() - (point.x() - square.left()));
    m_magnifier->SetScrollY(shown.y() - (point.y() - square.top()));
    m_magnifier->SetRedraw(true);
}

void ScreenMouseTools::closeMagnifier(int screen)
{
    DicomViewer *v = view(screen);
    v->unsetCursor();
    if (m_magnifier) {
        // Only the magnifier goes: the press may have added nothing.
        const int position = v->PositionOf(m_magnifier.get());
        if (position > 0)
            v->RemoveImage(position);
    }
    m_magnifier.reset();
    m_magnified.reset();
}
