/*
 * Routes the mouse, wheel and key events of the two screens to the viewer's tools. A press records
 * the screen, button, tool and pointer in m_drag and hands off to press. Moves reach move only for
 * that screen and while that button is held. The drag ends either at the matching MouseUp or at
 * EndDrag, which is called from the event filter, from a second press or from outside. Both clear
 * m_drag before calling release, and only a real button release passes interactive as true.
 * Per-tool state is kept from press to release in m_windowing, m_pan, m_magnifying and m_label,
 * and each handler runs inside RunLogged under its own source text.
 */
#include "ScreenMouseTools.h"

#include "ScreenMouseToolsSupport.h"

#include "DicomViewer.h"
#include "MeasurementLabels.h"
#include "PopupControl.h"
#include "ViewerImage.h"
#include "ViewerLabel.h"
#include "ViewerScreens.h"

#include <AppState.h>
#include <ErrorLog.h>
#include <ImageKey.h>
#include <MouseTools.h>
#include <cUser.h>

#include <QCursor>
#include <QEvent>

// The events of both screens and which tool each starts; the tools
// themselves are in ScreenMouseToolsViewing.cpp (windowing, pan,
// magnifier), ScreenMouseToolsLabels.cpp (what the label tools share),
// ScreenMouseToolsNotes.cpp (text notes) and ScreenMouseToolsShapes.cpp
// (regions, distances and shutters).

using viewer::DicomViewer;
using viewer::ViewerImage;
using viewer::ViewerLabel;

ScreenMouseTools::ScreenMouseTools(ViewerScreens &screens, PopupControl *popup, QObject *parent)
    : QObject(parent), m_screens(screens), m_popup(popup)
{
    // Both screens, indices 0 and 1, are filtered so that leaving one or losing the focus can end
    // a drag.
    for (int k = 0; k < 2; ++k)
        view(k)->installEventFilter(this);
}

DicomViewer *ScreenMouseTools::view(int index) const
{
    return m_screens.dv1(index);
}

int ScreenMouseTools::toolFor(Qt::MouseButton button) const
{
    // With no current user, tool 0 is returned and passed to the dispatchers.
    if (!gCurrentUser)
        return 0;
    // The middle button uses the user's middle-mouse function; every other button uses the general
    // mouse function.
    return button == Qt::MiddleButton ? gCurrentUser->MiddleMouseFunction() : gCurrentUser->MouseFunction();
}

bool ScreenMouseTools::eventFilter(QObject *watched, QEvent *event)
{
    // Only the screen the running drag started on ends it. The event is then passed on to the base
    // filter, not swallowed.
    if ((event->type() == QEvent::Leave || event->type() == QEvent::FocusOut) && m_drag
        && watched == view(m_drag->screen))
        EndDrag();
    return QObject::eventFilter(watched, event);
}

// ------------------------------------------------------------------ events

void ScreenMouseTools::MouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint point)
{
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_MouseDown").arg(index), [&] {
        if (m_drag) {
            // A second button during a drag ends it and starts nothing.
            EndDrag();
            return;
        }
        DicomViewer *v = view(index);
        // A screen with no images ignores the press entirely, including the right-button popup.
        if (v->ImageCount() == 0)
            return;
        if (button == Qt::RightButton) {
            if (m_popup)
                m_popup->ShowAt(QCursor::pos());
            return;
        }
        const int position = v->HitTest(point);
        const auto image = v->Image(position);   // an empty cell fails here: no tool starts
        // A press on an image whose outline is not shown clears the label marks and selects its
        // cell; a press on an outlined image leaves the selection as it is.
        if (!image->OutlineShown()) {
            ClearLabelSelection();
            m_screens.SelectCell(index, position);
        }
        const int tool = toolFor(button);
        // The drag is recorded before the tool starts, and last begins at the press point, so an
        // EndDrag with no move in between releases where the press was.
        m_drag = Drag{index, button, tool, point};
        press(index, tool, position, point);
    });
}

void ScreenMouseTools::MouseMove(int index, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint point)
{
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_MouseMove").arg(index), [&] {
        // Moves on another screen, or without the drag's button held, are ignored.
        if (!m_drag || m_drag->screen != index || !(buttons & m_drag->button))
            return;
        m_drag->last = point;
        move(index, m_drag->tool, point);
    });
}

void ScreenMouseTools::MouseUp(int index, Qt::MouseButton button, Qt::KeyboardModifiers, QPoint point)
{
    if (!m_drag || m_drag->screen != index || m_drag->button != button)
        return;
    // The drag is copied and cleared before release runs, so a MouseUp or EndDrag that arrives
    // during release, for example while a note dialog is open, finds no drag.
    const Drag drag = *m_drag;
    m_drag.reset();
    RunLogged(QStringLiteral("ViewPortForm dv1_MouseUp"), [&] { release(drag.screen, drag.tool, point, true); });
}

void ScreenMouseTools::EndDrag()
{
    if (!m_drag)
        return;
    const Drag drag = *m_drag;
    m_drag.reset();
    // Released at the last moved point with interactive set to false, so the note tool opens no
    // dialog.
    RunLogged(QStringLiteral("ViewPortForm dv1_MouseUp"), [&] { release(drag.screen, drag.tool, drag.last, false); });
}

void ScreenMouseTools::DblClick(int index)
{
    RunLogged(QStringLiteral("ViewportForm dv1_DblClick"), [&] {
        if (view(index)->ImageCount() == 0)
            return;
        const int other = index == 0 ? 1 : 0;
        const auto image = m_screens.GetSelectedImage(index);
        if (!image)
            return;
        // The key is built from patient, study and instance UIDs plus a trailing semicolon, and
        // IsImageOnDisplay looks it up on the other screen.
        const QString key = ImageKey::Of(image->Data().PatientID().value_or(QString()),
                                         image->Data().StudyUID().value_or(QString()),
                                         image->Data().InstanceUID().value_or(QString()))
                                .Text()
                            + QLatin1Char(';');
        DicomViewer *target = view(other);
        int position = m_screens.IsImageOnDisplay(other, key);
        // Position 0 means the image is not on the other screen. AddImage appends it, so its
        // 1-based position is the new count; for example, 3 images before give position 4.
        if (position == 0) {
            // A display copy when the image is shown here already; its labels
            // follow its own window and zoom.
            target->AddImage(image);
            position = target->ImageCount();
        }
        target->SetCurrentIndex(position);
        // The other screen switches to a single cell and fits the image to it.
        target->SetGrid(1, 1);
        m_screens.FitImage(*target->Image(position));
    });
}

void ScreenMouseTools::MouseWheel(int index, Qt::KeyboardModifiers state, int delta, QPoint point)
{
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_MouseWheel").arg(index), [&] {
        DicomViewer *v = view(index);
        const int position = v->HitTest(point);
        // Positions are 1-based, so a point outside every cell falls out of this range and does
        // nothing.
        if (position < 1 || position > v->ImageCount())
            return;
        const auto image = v->Image(position);
        // The magnifier's own image is never wheel-zoomed.
        if (image == m_magnifying.square)
            return;
        if (image->FitToCell())
            m_screens.FitImage(*image);   // zooming starts from the fitted view
        const double step = viewer::WheelStep(state.testFlag(Qt::ShiftModifier));
        const QSizeF shown = QSizeF(image->Geometry().displaySize());
        const double oldZoom = image->Zoom();
        const double newZoom = viewer::WheelZoom(oldZoom, step, delta);
        // Redraw is held off so that the zoom and both scroll changes are painted once.
        image->SetRedraw(false);
        image->SetZoom(newZoom);
        // Each scroll moves by half the shown size times the zoom change. For example, 512 wide
        // with the zoom going from 1 to 1.25 moves ScrollX by 512*0.25/2=64.
        image->SetScrollX(image->ScrollX() + shown.width() * (newZoom - oldZoom) / 2.0);
        image->SetScrollY(image->ScrollY() + shown.height() * (newZoom - oldZoom) / 2.0);
        image->SetRedraw(true);
    });
}

void ScreenMouseTools::KeyDown(int index, int key, Qt::KeyboardModifiers)
{
    // Delete is logged as key code 46; every other key keeps its Qt value.
    const int keyCode = key == Qt::Key_Delete ? 46 : key;
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_KeyDown, KeyCode: %2").arg(index).arg(keyCode), [&] {
        // Only Delete does anything, and only when the last press found labels.
        if (key != Qt::Key_Delete || m_label.hits.isEmpty())
            return;
        const auto selected = m_screens.GetSelectedImage(index);
        // Only the marked measurement goes, with its number label; a label
        // is taken from the image that holds it.
        for (const auto &label : m_label.hits) {
            // Unmarked hits and labels that are not measurements are skipped.
            if (label->Mark() == 0 || !viewer::IsMeasurement(*label))
                continue;
            // The drawing image is searched first, then the selected one; the measurement is
            // removed from the first image that holds it.
            for (const auto &image : {m_label.image, selected})
                if (image && image->Labels().PositionOf(label.get()) > 0) {
                    viewer::RemoveMeasurement(*image, *label);
                    break;
                }
        }
        ClearLabelSelection();
    });
}

// ------------------------------------------------------------------ tools

void ScreenMouseTools::press(int index, int tool, int position, QPoint point)
{
    // Shape tools go to the shared label press; any tool without a case here starts nothing.
    switch (tool) {
    case MouseTool::Windowing:
        pressWindowing(view(index)->Image(position), point);
        break;
    case MouseTool::Pan:
        pressPan(index, view(index)->Image(position), point);
        break;
    case MouseTool::Magnifier:
        pressMagnifier(index, position, point);
        break;
    case MouseTool::TextNote:
        pressNoteTool(index, position, point);
        break;
    default:
        if (screentools::isShapeTool(tool))
            pressLabelTool(index, tool, position, point);
        break;
    }
}

// Every label tool, not only the shape tools, moves through moveLabelTool.
void ScreenMouseTools::move(int index, int tool, QPoint point)
{
    switch (tool) {
    case MouseTool::Windowing:
        moveWindowing(point);
        break;
    case MouseTool::Pan:
        movePan(point);
        break;
    case MouseTool::Magnifier:
        UpdateMagnifier(index, point);
        break;
    default:
        if (screentools::isLabelTool(tool))
            moveLabelTool(index, tool, point);
        break;
    }
}

// Release mirrors press, with the note tool also taking the interactive flag.
void ScreenMouseTools::release(int index, int tool, QPoint point, bool interactive)
{
    switch (tool) {
    case MouseTool::Windowing:
        releaseWindowing();
        break;
    case MouseTool::Pan:
        releasePan(index);
        break;
    case MouseTool::Magnifier:
        closeMagnifier(index);
        break;
    case MouseTool::TextNote:
        releaseNoteTool(index, point, interactive);
        break;
    default:
        if (screentools::isShapeTool(tool))
            releaseLabelTool(index, tool);
        break;
    }
}
