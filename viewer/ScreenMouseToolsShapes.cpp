// The shape tools: ellipse and rectangle regions, distances and the two
// shutters. A press on a measurement grabs it; elsewhere it starts a rubber
// band that the release turns into a measurement or a shutter.

#include "ScreenMouseTools.h"

#include "ScreenMouseToolsSupport.h"

#include "DicomViewer.h"
#include "ImageShutter.h"
#include "MeasurementLabels.h"
#include "ViewerImage.h"
#include "ViewerLabel.h"

#include <AppState.h>
#include <ErrorLog.h>
#include <cUser.h>

#include <cmath>

using viewer::DicomViewer;
using viewer::ViewerImage;
using viewer::ViewerLabel;

// A label that ShutterFromLabel turns into no shutter writes nothing.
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

void ScreenMouseTools::pressLabelTool(int index, int tool, int position, QPoint point)
{
    DicomViewer *v = view(index);
    m_label.image = v->Image(position);
    ClearLabelSelection();
    v->setCursor(Qt::CrossCursor);
    // Every label at the point is kept in hits, so the next press unmarks them.
    for (const int found : v->LabelsAt(position, QPointF(point)))
        m_label.hits.append(m_label.image->Labels().Item(found));
    // Only the first measurement among the hits is marked and grabbed, and the press ends there.
    for (const auto &label : m_label.hits) {
        if (!viewer::IsMeasurement(*label))
            continue;
        label->SetMark(6);
        label->SetMarkColour(viewer::kLabelYellow);
        m_label.current = label;
        PickLabelCorner(point);
        m_label.image->Refresh();
        return;
    }
    m_label.grabbed = false;
    // The armed band is reused only when it is a rubber band for this same tool, whose tag is the
    // tool's number; otherwise a new one is armed.
    if (!m_label.current || !m_label.current->RubberBand() || m_label.current->Tag() != QString::number(tool))
        InitOnScreenLabel(tool);
    m_label.current->SetLeft(point.x());
    m_label.current->SetTop(point.y());
    m_label.current->SetWidth(0);
    m_label.current->SetHeight(0);
    // The zero-sized band is drawn directly; the release's DrawLabelDirect takes it away again.
    v->DrawLabelDirect(m_label.current);
}

void ScreenMouseTools::releaseLabelTool(int index, int tool)
{
    DicomViewer *v = view(index);
    const auto work = m_label.image;
    const auto current = m_label.current;
    const bool grabbed = m_label.grabbed;
    m_label.image.reset();
    m_label.grabbed = false;
    // The drawing state is cleared first, so a failure below leaves no half-finished drawing.
    v->setCursor(Qt::WaitCursor);
    // Whatever fails below, the band goes, the next label is armed and the
    // pointer comes back.
    struct Finish
    {
        ScreenMouseTools &tools;
        DicomViewer *v;
        ~Finish()
        {
            // The label for the user's mouse tool is armed again even when the code returns early.
            tools.InitOnScreenLabel(gCurrentUser ? gCurrentUser->MouseFunction() : 0);
            v->unsetCursor();
        }
    } finish{*this, v};
    if (current && !grabbed)
        v->DrawLabelDirect(current);   // the band goes
    if (!work || !current)
        return;
    const int position = v->PositionOf(work.get());
    if (screentools::isShutterTool(tool)) {
        // The shape in viewer pixels, drawn in any direction.
        double width = current->Width();
        double height = current->Height();
        if (grabbed) {
            width *= viewer::AspectZoomX(*work);
            height *= viewer::AspectZoomY(*work);
        }
        if (std::abs(width) >= 11 && std::abs(height) >= 11) {
            // Only a newly drawn band is tied to the image; a grabbed label is tied already.
            if (!grabbed)
                screentools::tieToImage(*v, position, *current);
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
        // The label stops being a rubber band before it is stored, so the next press arms a fresh
        // one.
        current->SetRubberBand(false);
        screentools::tieToImage(*v, position, *current);
        viewer::AddMeasurement(*work, current);
        ShowMeasureInfotext(*work, current->Text());
    }
    // The image is refreshed in every case that reaches this point, to show the new or changed
    // shape.
    work->Refresh();
}
