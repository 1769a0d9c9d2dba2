#include "ScreenMouseTools.h"

#include "AnnotationForm.h"
#include "DicomViewer.h"
#include "ImageShutter.h"
#include "MeasurementLabels.h"
#include "PopupControl.h"
#include "ViewerImage.h"
#include "ViewerLabel.h"
#include "ViewerScreens.h"

#include <AppState.h>
#include <ErrorLog.h>
#include <ImageKey.h>
#include <MessageService.h>
#include <MouseTools.h>
#include <cUser.h>

#include <QCursor>
#include <QEvent>
#include <QLineEdit>

#include <cmath>

using viewer::DicomViewer;
using viewer::ViewerImage;
using viewer::ViewerLabel;
namespace LabelKind = viewer::LabelKind;

namespace {

bool isShutterTool(int tool)
{
    return tool == MouseTool::CircularShutter || tool == MouseTool::RectangularShutter;
}

bool isShapeTool(int tool)
{
    return tool == MouseTool::EllipseRegion || tool == MouseTool::RectangleRegion || tool == MouseTool::Distance
           || isShutterTool(tool);
}

bool isLabelTool(int tool)
{
    return tool == MouseTool::TextNote || isShapeTool(tool);
}

viewer::LabelBox boxOf(const ViewerLabel &label)
{
    return {label.Left(), label.Top(), label.Width(), label.Height()};
}

void setBox(ViewerLabel &label, const viewer::LabelBox &box)
{
    label.SetLeft(box.left);
    label.SetTop(box.top);
    label.SetWidth(box.width);
    label.SetHeight(box.height);
}

// A label drawn in viewer pixels becomes a label of the image at `position`
// (image columns and rows).
void tieToImage(const DicomViewer &view, int position, ViewerLabel &label)
{
    const QPointF cell = view.ViewerToCell(QPointF(label.Left(), label.Top()), position);
    label.SetLeft(cell.x());
    label.SetTop(cell.y());
    view.TieLabel(position, label);
}

// The part of the viewer where `image` shows pixels: the image within its cell.
QRectF shownArea(const DicomViewer &view, const ViewerImage &image)
{
    const int position = view.PositionOf(&image);
    if (position == 0)
        return QRectF();
    const QRectF picture = QRectF(view.ImageToViewer(QPointF(0.0, 0.0), position),
                                  view.ImageToViewer(QPointF(image.Columns(), image.Rows()), position))
                               .normalized();
    return picture & QRectF(view.ImageRect(position));
}

} // namespace

ScreenMouseTools::ScreenMouseTools(ViewerScreens &screens, PopupControl *popup, QObject *parent)
    : QObject(parent), m_screens(screens), m_popup(popup)
{
    for (int k = 0; k < 2; ++k)
        view(k)->installEventFilter(this);
}

DicomViewer *ScreenMouseTools::view(int index) const
{
    return m_screens.dv1(index);
}

int ScreenMouseTools::toolFor(Qt::MouseButton button) const
{
    if (!gCurrentUser)
        return 0;
    return button == Qt::MiddleButton ? gCurrentUser->MiddleMouseFunction() : gCurrentUser->MouseFunction();
}

bool ScreenMouseTools::eventFilter(QObject *watched, QEvent *event)
{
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
        if (v->ImageCount() == 0)
            return;
        if (button == Qt::RightButton) {
            if (m_popup)
                m_popup->ShowAt(QCursor::pos());
            return;
        }
        const int position = v->HitTest(point);
        const auto image = v->Image(position);   // an empty cell fails here: no tool starts
        if (!image->OutlineShown()) {
            ClearLabelSelection();
            m_screens.SelectCell(index, position);
        }
        const int tool = toolFor(button);
        m_drag = Drag{index, button, tool, point};
        press(index, tool, position, point);
    });
}

void ScreenMouseTools::MouseMove(int index, Qt::MouseButtons buttons, Qt::KeyboardModifiers, QPoint point)
{
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_MouseMove").arg(index), [&] {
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
        const QString key = ImageKey::Of(image->Data().PatientID().value_or(QString()),
                                         image->Data().StudyUID().value_or(QString()),
                                         image->Data().InstanceUID().value_or(QString()))
                                .Text()
                            + QLatin1Char(';');
        DicomViewer *target = view(other);
        int position = m_screens.IsImageOnDisplay(other, key);
        if (position == 0) {
            // A display copy when the image is shown here already; its labels
            // follow its own window and zoom.
            target->AddImage(image);
            position = target->ImageCount();
        }
        target->SetCurrentIndex(position);
        target->SetGrid(1, 1);
        m_screens.FitImage(*target->Image(position));
    });
}

void ScreenMouseTools::MouseWheel(int index, Qt::KeyboardModifiers state, int delta, QPoint point)
{
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_MouseWheel").arg(index), [&] {
        DicomViewer *v = view(index);
        const int position = v->HitTest(point);
        if (position < 1 || position > v->ImageCount())
            return;
        const auto image = v->Image(position);
        if (image == m_magnifier)
            return;
        if (image->FitToCell())
            m_screens.FitImage(*image);   // zooming starts from the fitted view
        const double step = viewer::WheelStep(state.testFlag(Qt::ShiftModifier));
        const QSizeF shown = QSizeF(image->Geometry().displaySize());
        const double oldZoom = image->Zoom();
        const double newZoom = viewer::WheelZoom(oldZoom, step, delta);
        image->SetRedraw(false);
        image->SetZoom(newZoom);
        image->SetScrollX(image->ScrollX() + shown.width() * (newZoom - oldZoom) / 2.0);
        image->SetScrollY(image->ScrollY() + shown.height() * (newZoom - oldZoom) / 2.0);
        image->SetRedraw(true);
    });
}

void ScreenMouseTools::KeyDown(int index, int key, Qt::KeyboardModifiers)
{
    const int keyCode = key == Qt::Key_Delete ? 46 : key;
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_KeyDown, KeyCode: %2").arg(index).arg(keyCode), [&] {
        if (key != Qt::Key_Delete || m_hitLabels.isEmpty())
            return;
        const auto selected = m_screens.GetSelectedImage(index);
        // Only the marked measurement goes, with its number label; a label
        // is taken from the image that holds it.
        for (const auto &label : m_hitLabels) {
            if (label->Mark() == 0 || !viewer::IsMeasurement(*label))
                continue;
            for (const auto &image : {m_workImage, selected})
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
    DicomViewer *v = view(index);
    switch (tool) {
    case MouseTool::Windowing: {
        const auto image = v->Image(position);
        m_windowStep = viewer::WindowStepFor(gCurrentUser ? gCurrentUser->DefaultWindowing() : 0, m_windowStep);
        image->SetQuality(viewer::DisplayQuality::Interactive);
        m_windowDrag.emplace(image->WindowWidth(), image->WindowLevel(), m_windowStep, point);
        m_windowedImage = image;
        break;
    }
    case MouseTool::Pan: {
        v->setCursor(Qt::OpenHandCursor);
        const auto image = v->Image(position);
        if (image->FitToCell())
            m_screens.FitImage(*image);
        image->SetQuality(viewer::DisplayQuality::Interactive);
        m_pannedImage = image;
        m_dragBase = QPointF(image->ScrollX() + point.x(), image->ScrollY() + point.y());
        break;
    }
    case MouseTool::Magnifier: {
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
        break;
    }
    case MouseTool::TextNote:
        pressNoteTool(index, position, point);
        break;
    default:
        if (isShapeTool(tool))
            pressLabelTool(index, tool, position, point);
        break;
    }
}

void ScreenMouseTools::move(int index, int tool, QPoint point)
{
    switch (tool) {
    case MouseTool::Windowing:
        if (m_windowedImage && m_windowDrag)
            m_windowedImage->SetWindow(m_windowDrag->Level(point), m_windowDrag->Width(point));
        break;
    case MouseTool::Pan:
        if (m_pannedImage) {
            m_pannedImage->SetRedraw(false);
            m_pannedImage->SetScrollX(m_dragBase.x() - point.x());
            m_pannedImage->SetScrollY(m_dragBase.y() - point.y());
            m_pannedImage->SetRedraw(true);
        }
        break;
    case MouseTool::Magnifier:
        UpdateMagnifier(index, point);
        break;
    default:
        if (!isLabelTool(tool) || !m_workImage)
            break;
        if (m_labelGrabbed) {
            moveGrabbed(tool, point);
        } else if (isShapeTool(tool) && m_currentLabel && m_currentLabel->RubberBand()) {
            // Beyond the image (even on the other monitor) the end point
            // stays on its edge: nothing is measured off the image.
            const QPointF end = viewer::HeldInside(QPointF(point), shownArea(*view(index), *m_workImage));
            m_currentLabel->SetWidth(end.x() - m_currentLabel->Left());
            m_currentLabel->SetHeight(end.y() - m_currentLabel->Top());
            view(index)->update();
        }
        break;
    }
}

void ScreenMouseTools::release(int index, int tool, QPoint point, bool interactive)
{
    switch (tool) {
    case MouseTool::Windowing:
        if (m_windowedImage)
            m_windowedImage->SetQuality(viewer::DisplayQuality::Rest);
        m_windowedImage.reset();
        m_windowDrag.reset();
        break;
    case MouseTool::Pan:
        view(index)->unsetCursor();
        if (m_pannedImage)
            m_pannedImage->SetQuality(viewer::DisplayQuality::Rest);
        m_pannedImage.reset();
        break;
    case MouseTool::Magnifier:
        closeMagnifier(index);
        break;
    case MouseTool::TextNote:
        releaseNoteTool(index, point, interactive);
        break;
    default:
        if (isShapeTool(tool))
            releaseLabelTool(index, tool);
        break;
    }
}

// ------------------------------------------------------------------ magnifier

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

// ------------------------------------------------------------------ labels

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

void ScreenMouseTools::ApplyShutter(ViewerImage &image, const ViewerLabel &label)
{
    RunLogged(QStringLiteral("ViewportForm ApplyShutter"), [&] {
        if (const auto shutter = viewer::ShutterFromLabel(label))
            viewer::WriteShutter(image, *shutter);
    });
}

void ScreenMouseTools::ClearShutter(ViewerImage &image)
{
    RunLogged(QStringLiteral("ViewportForm ClearShutter"), [&] { viewer::RemoveShutter(image); });
}

void ScreenMouseTools::pressNoteTool(int index, int position, QPoint point)
{
    DicomViewer *v = view(index);
    m_workImage = v->Image(position);
    ClearLabelSelection();
    v->setCursor(Qt::CrossCursor);
    m_labelGrabbed = false;
    for (const int found : v->LabelsAt(position, QPointF(point))) {
        const auto label = m_workImage->Labels().Item(found);
        if (label->Tag() != QLatin1String("TEXT") && label->Tag() != QLatin1String("ARROW"))
            continue;
        label->SetMark(6);
        label->SetMarkColour(viewer::kLabelYellow);
        // Kept so that the next press unmarks them; Delete takes no notes.
        m_hitLabels.append(label);
        m_currentLabel = label;
        PickLabelCorner(point);
    }
    m_workImage->Refresh();
}

void ScreenMouseTools::pressLabelTool(int index, int tool, int position, QPoint point)
{
    DicomViewer *v = view(index);
    m_workImage = v->Image(position);
    ClearLabelSelection();
    v->setCursor(Qt::CrossCursor);
    for (const int found : v->LabelsAt(position, QPointF(point)))
        m_hitLabels.append(m_workImage->Labels().Item(found));
    for (const auto &label : m_hitLabels) {
        if (!viewer::IsMeasurement(*label))
            continue;
        label->SetMark(6);
        label->SetMarkColour(viewer::kLabelYellow);
        m_currentLabel = label;
        PickLabelCorner(point);
        m_workImage->Refresh();
        return;
    }
    m_labelGrabbed = false;
    if (!m_currentLabel || !m_currentLabel->RubberBand() || m_currentLabel->Tag() != QString::number(tool))
        InitOnScreenLabel(tool);
    m_currentLabel->SetLeft(point.x());
    m_currentLabel->SetTop(point.y());
    m_currentLabel->SetWidth(0);
    m_currentLabel->SetHeight(0);
    v->DrawLabelDirect(m_currentLabel);
}

void ScreenMouseTools::PickLabelCorner(QPoint point)
{
    try {
        m_labelGrabbed = true;
        m_down = point;
        m_saved = boxOf(*m_currentLabel);
        const DicomViewer *v = m_workImage->Viewer();
        const QPointF at = v->ViewerToImage(QPointF(point), v->PositionOf(m_workImage.get()));
        m_grabbedCorner = viewer::GrabbedCorner(m_saved, at);
    } catch (...) {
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
        setBox(*m_currentLabel, viewer::HeldInsideImage(viewer::BoxRule(m_saved, m_grabbedCorner, dx, dy),
                                                        m_workImage->Columns(), m_workImage->Rows()));
        break;
    case LabelKind::Line:
        setBox(*m_currentLabel, viewer::HeldInsideImage(viewer::TwoPointRule(m_saved, m_grabbedCorner, dx, dy),
                                                        m_workImage->Columns(), m_workImage->Rows()));
        break;
    case LabelKind::Arrow:
        setBox(*m_currentLabel, viewer::TwoPointRule(m_saved, m_grabbedCorner, dx, dy));
        break;
    default:
        break;
    }
    m_workImage->Refresh();
}

void ScreenMouseTools::releaseNoteTool(int index, QPoint point, bool interactive)
{
    const auto current = m_currentLabel;
    const bool grabbed = m_labelGrabbed;
    const auto work = m_workImage;
    m_currentLabel.reset();
    m_labelGrabbed = false;
    m_workImage.reset();
    view(index)->unsetCursor();
    if (!interactive || !work)
        return;   // a drag ended by leaving or losing the focus asks for nothing
    if (grabbed) {
        if (current && current->Tag() == QLatin1String("TEXT") && current->Left() == m_saved.left
            && current->Top() == m_saved.top)
            editNote(*work, *current);
        return;
    }
    addNote(index, point);
}

void ScreenMouseTools::editNote(ViewerImage &image, ViewerLabel &note)
{
    AnnotationForm &form = DefaultAnnotationForm();
    form.Prepare(note.Text(), false);
    Messages().execDialog(form);
    if (form.Tag().startsWith(QLatin1String("APPLY"))) {
        note.SetText(form.txt_anno()->text());
        image.Refresh();
    }
}

void ScreenMouseTools::addNote(int index, QPoint point)
{
    AnnotationForm &form = DefaultAnnotationForm();
    form.Prepare(QString(), true);
    form.move(QCursor::pos() - QPoint(form.width() / 2, form.height() / 2));
    Messages().execDialog(form);
    const QString result = form.Tag();
    if (!result.startsWith(QLatin1String("APPLY")))
        return;
    const auto image = m_screens.GetSelectedImage(index);
    if (!image || !image->Viewer())
        return;
    const DicomViewer &v = *image->Viewer();
    const int position = v.PositionOf(image.get());
    const bool right = image->SideCode() == 6;
    auto note = viewer::MakeTextNote(*image, form.txt_anno()->text());
    note->SetLeft(right ? point.x() - 175 : point.x() + 75);
    note->SetTop(point.y() - 150);
    tieToImage(v, position, *note);
    note->SetFontSize(image->Rows() / 100.0 * 1.5);
    std::shared_ptr<ViewerLabel> arrow;
    if (result.endsWith(QLatin1Char('1'))) {
        arrow = viewer::MakeNoteArrow();
        arrow->SetLeft(point.x());
        arrow->SetTop(point.y());
        arrow->SetHeight(-100);
        arrow->SetWidth(right ? -100 : 100);
        tieToImage(v, position, *arrow);
    }
    image->AddLabel(note);
    if (arrow)
        image->AddLabel(arrow);
}

void ScreenMouseTools::releaseLabelTool(int index, int tool)
{
    DicomViewer *v = view(index);
    const auto work = m_workImage;
    const auto current = m_currentLabel;
    const bool grabbed = m_labelGrabbed;
    m_workImage.reset();
    m_labelGrabbed = false;
    v->setCursor(Qt::WaitCursor);
    // Whatever fails below, the band goes, the next label is armed and the
    // pointer comes back.
    struct Finish
    {
        ScreenMouseTools &tools;
        DicomViewer *v;
        ~Finish()
        {
            tools.InitOnScreenLabel(gCurrentUser ? gCurrentUser->MouseFunction() : 0);
            v->unsetCursor();
        }
    } finish{*this, v};
    if (current && !grabbed)
        v->DrawLabelDirect(current);   // the band goes
    if (!work || !current)
        return;
    const int position = v->PositionOf(work.get());
    if (isShutterTool(tool)) {
        // The shape in viewer pixels, drawn in any direction.
        double width = current->Width();
        double height = current->Height();
        if (grabbed) {
            width *= viewer::AspectZoomX(*work);
            height *= viewer::AspectZoomY(*work);
        }
        if (std::abs(width) >= 11 && std::abs(height) >= 11) {
            if (!grabbed)
                tieToImage(*v, position, *current);
            ApplyShutter(*work, *current);
        } else {
            ClearShutter(*work);
        }
        if (grabbed && viewer::IsMeasurement(*current)) {
            viewer::UpdateMeasurement(*work, *current);
            ShowMeasureInfotext(*work, current->Text());
        }
    } else if (grabbed) {
        viewer::UpdateMeasurement(*work, *current);
        ShowMeasureInfotext(*work, current->Text());
    } else if (std::abs(current->Width()) >= 2 || std::abs(current->Height()) >= 2) {
        current->SetRubberBand(false);
        tieToImage(*v, position, *current);
        viewer::AddMeasurement(*work, current);
        ShowMeasureInfotext(*work, current->Text());
    }
    work->Refresh();
}
