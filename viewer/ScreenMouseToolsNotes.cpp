// The text-note tool: a click adds a note (with or without an arrow) through
// the note dialog; a press on a note grabs it to move it, and a click on it
// edits its text.

#include "ScreenMouseTools.h"

#include "ScreenMouseToolsSupport.h"

#include "AnnotationForm.h"
#include "DicomViewer.h"
#include "LabelPainter.h"
#include "MeasurementLabels.h"
#include "ViewerImage.h"
#include "ViewerLabel.h"
#include "ViewerScreens.h"

#include <MessageService.h>
#include <WindowPlacement.h>

#include <QCursor>
#include <QLineEdit>

using viewer::DicomViewer;
using viewer::ViewerImage;
using viewer::ViewerLabel;

void ScreenMouseTools::pressNoteTool(int index, int position, QPoint point)
{
    DicomViewer *v = view(index);
    m_label.image = v->Image(position);
    ClearLabelSelection();
    v->setCursor(Qt::CrossCursor);
    m_label.grabbed = false;
    for (const int found : v->LabelsAt(position, QPointF(point))) {
        const auto label = m_label.image->Labels().Item(found);
        if (label->Tag() != QLatin1String("TEXT") && label->Tag() != QLatin1String("ARROW"))
            continue;
        label->SetMark(6);
        label->SetMarkColour(viewer::kLabelYellow);
        // Kept so that the next press unmarks them; Delete takes no notes.
        m_label.hits.append(label);
        m_label.current = label;
        PickLabelCorner(point);
    }
    m_label.image->Refresh();
}

void ScreenMouseTools::releaseNoteTool(int index, QPoint point, bool interactive)
{
    const auto current = m_label.current;
    const bool grabbed = m_label.grabbed;
    const auto work = m_label.image;
    m_label.current.reset();
    m_label.grabbed = false;
    m_label.image.reset();
    view(index)->unsetCursor();
    if (!interactive || !work)
        return;   // a drag ended by leaving or losing the focus asks for nothing
    if (grabbed) {
        if (current && current->Tag() == QLatin1String("TEXT") && current->Left() == m_label.saved.left
            && current->Top() == m_label.saved.top)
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
    // Centred on the pointer, whole on the pointer's monitor.
    form.adjustSize();
    PlaceFrame(form, QCursor::pos() - QPoint(form.width() / 2, form.height() / 2));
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
    // Beside the click, but never off the picture, where nothing would show.
    const double zoom = image->GeometryForCell(v.ImageRect(position).size()).zoom();
    const QSizeF box = viewer::LabelPainter::TextSize(note->Text(), note->FontSize() * zoom);
    const QPointF at = viewer::NoteBoxPlace(point, box, screentools::shownArea(v, *image), right);
    note->SetLeft(at.x());
    note->SetTop(at.y());
    screentools::tieToImage(v, position, *note);
    note->SetFontSize(image->Rows() / 100.0 * 1.5);
    std::shared_ptr<ViewerLabel> arrow;
    if (result.endsWith(QLatin1Char('1'))) {
        arrow = viewer::MakeNoteArrow();
        arrow->SetLeft(point.x());
        arrow->SetTop(point.y());
        arrow->SetHeight(-100);
        arrow->SetWidth(right ? -100 : 100);
        screentools::tieToImage(v, position, *arrow);
    }
    image->AddLabel(note);
    if (arrow)
        image->AddLabel(arrow);
}
