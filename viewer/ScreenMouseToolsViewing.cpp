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
    // The step is worked out again on each press from the user's default windowing (0 without a
    // user) and the step of the last drag.
    m_windowing.step = viewer::WindowStepFor(gCurrentUser ? gCurrentUser->DefaultWindowing() : 0, m_windowing.step);
    image->SetQuality(viewer::DisplayQuality::Interactive);
    // The drag keeps the starting width, level, step and press point; each move asks it for a
    // level and a width at the new point.
    m_windowing.drag.emplace(image->WindowWidth(), image->WindowLevel(), m_windowing.step, point);
    m_windowing.image = image;
}

void ScreenMouseTools::moveWindowing(QPoint point)
{
    // Without a preceding press both are empty and a move does nothing.
    if (m_windowing.image && m_windowing.drag)
        m_windowing.image->SetWindow(m_windowing.drag->Level(point), m_windowing.drag->Width(point));
}

void ScreenMouseTools::releaseWindowing()
{
    // The release puts the image back to rest quality, then clears both fields so later moves are
    // ignored.
    if (m_windowing.image)
        m_windowing.image->SetQuality(viewer::DisplayQuality::Rest);
    m_windowing.image.reset();
    m_windowing.drag.reset();
}

// ------------------------------------------------------------------ pan

void ScreenMouseTools::pressPan(int index, const std::shared_ptr<ViewerImage> &image, QPoint point)
{
    view(index)->setCursor(Qt::OpenHandCursor);
    // An image that fits its cell is fitted first, so the scroll read below is the one after
    // fitting.
    if (image->FitToCell())
        m_screens.FitImage(*image);
    image->SetQuality(viewer::DisplayQuality::Interactive);
    m_pan.image = image;
    // base is the scroll plus the press point; a move sets scroll = base − point, so the scroll
    // changes by the opposite of the pointer's travel: pressing at x 100 with scroll 40 and moving
    // to 110 gives scroll 30.
    m_pan.base = QPointF(image->ScrollX() + point.x(), image->ScrollY() + point.y());
}

void ScreenMouseTools::movePan(QPoint point)
{
    if (!m_pan.image)
        return;
    // Both axes are set between SetRedraw(false) and SetRedraw(true), so the shift is shown with
    // both applied.
    m_pan.image->SetRedraw(false);
    m_pan.image->SetScrollX(m_pan.base.x() - point.x());
    m_pan.image->SetScrollY(m_pan.base.y() - point.y());
    m_pan.image->SetRedraw(true);
}

void ScreenMouseTools::releasePan(int index)
{
    // The cursor is restored even when no pan is active.
    view(index)->unsetCursor();
    if (m_pan.image)
        m_pan.image->SetQuality(viewer::DisplayQuality::Rest);
    m_pan.image.reset();
}

// ------------------------------------------------------------------ magnifier

void ScreenMouseTools::pressMagnifier(int index, int position, QPoint point)
{
    DicomViewer *v = view(index);
    const auto source = v->Image(position);
    // The viewer's redraw setting is saved here and restored once the magnifier image has been
    // added.
    const bool redraw = v->Redraw();
    v->SetRedraw(false);
    // A copy of the shown image with no outline, no labels and no fit, at twice the source's
    // actual zoom: a source at 0.75 becomes 1.5.
    auto copy = source->DisplayCopy();
    copy->SetRedraw(false);
    copy->SetOutline(false, 0xFFFFFF, 0);
    copy->Labels().Clear();
    copy->SetFitToCell(false);
    copy->SetZoom(2.0 * source->ActualZoom());
    // Without a user the size passed is 0.
    m_magnifying.half = viewer::MagnifierHalf(gCurrentUser ? gCurrentUser->MagnifierSize() : 0);
    copy->SetCell(viewer::MagnifierCell(point, m_magnifying.half, v->size()));
    m_magnifying.square = v->AddImage(copy);
    m_magnifying.source = source;
    v->SetRedraw(redraw);
    v->setCursor(Qt::BlankCursor);
    // Scrolls the new square under the pointer before its redraw is turned on.
    UpdateMagnifier(index, point);
    m_magnifying.square->SetRedraw(true);
}

void ScreenMouseTools::UpdateMagnifier(int screen, QPoint point)
{
    DicomViewer *v = view(screen);
    // Returns when no magnifier was set up, when either image has left the viewer (position 0), or
    // when the pointer is outside the source's cell.
    if (!m_magnifying.square || !m_magnifying.source)
        return;
    const int source = v->PositionOf(m_magnifying.source.get());
    const int magnifier = v->PositionOf(m_magnifying.square.get());
    if (source == 0 || magnifier == 0 || !v->ImageRect(source).contains(point))
        return;
    const QPointF imagePoint = v->ViewerToImage(QPointF(point), source);
    m_magnifying.square->SetRedraw(false);
    m_magnifying.square->SetCell(viewer::MagnifierCell(point, m_magnifying.half, v->size()));
    // The image point under the pointer lies under the pointer in the
    // magnifier too, wherever the thousandths put its square.
    const QRect square = v->ImageRect(magnifier);
    const QPointF shown = m_magnifying.square->Geometry().imageToDisplay(imagePoint) * m_magnifying.square->Zoom();
    // scroll = shown − pointer offset in the square; with shown x 300, pointer x 500 and square
    // left 450 the scroll is 250, so the image point shows 50 pixels into the square, under the
    // pointer.
    m_magnifying.square->SetScrollX(shown.x() - (point.x() - square.left()));
    m_magnifying.square->SetScrollY(shown.y() - (point.y() - square.top()));
    m_magnifying.square->SetRedraw(true);
}

void ScreenMouseTools::closeMagnifier(int screen)
{
    DicomViewer *v = view(screen);
    v->unsetCursor();
    if (m_magnifying.square) {
        // Only the magnifier goes: the press may have added nothing.
        const int position = v->PositionOf(m_magnifying.square.get());
        if (position > 0)
            v->RemoveImage(position);
    }
    // With both cleared, UpdateMagnifier returns at once until the next press.
    m_magnifying.square.reset();
    m_magnifying.source.reset();
}
