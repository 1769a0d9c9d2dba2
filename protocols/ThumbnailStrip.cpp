/*
 * Builds and lays out a scrolling strip of step thumbnails, one hidden-until-bound element per
 * step, plus a frame that marks the current one. Each element's place is stored in twips in
 * m_places, which always has as many entries as m_elements. Load reuses, adds or unloads elements,
 * then sets the scroll height from the last place. The mouse wheel and the scroll bar both move
 * m_scrollTop; ApplyScroll pushes it to the bar, and TakeScrollBarValue reads the bar back.
 */
#include "ThumbnailStrip.h"

#include "StepContainer.h"
#include "StepControl.h"
#include "StepMarker.h"
#include "Twips.h"

#include <AppError.h>
#include <DicomUtils.h>
#include <ErrorLog.h>
#include <cProtocolStep.h>
#include <cProtocolSteps.h>
#include <cViewPorts.h>

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

namespace {

constexpr int kThumbGap = 100;
constexpr int kWheelStep = 100;

// Runs one statement of a procedure that ignores its errors and goes on.
template <class F>
void IgnoringErrors(F statement)
{
    try {
        statement();
    } catch (...) {
    }
}

// The step the bar appends to every protocol: the newest exam's images whose
// view no step of the protocol uses. It belongs to its thumbnail only.
std::shared_ptr<cProtocolStep> MakeOtherViewsStep()
{
    // Each monitor gets a single cell for the new exam, so the step counts as having cells on both
    // screens.
    auto step = std::make_shared<cProtocolStep>();
    step->SetStepType(StepTypeCode::OtherViews);
    step->SetStepName(QStringLiteral("Other Views"));
    for (const auto &monitor : {step->LeftMonitor(), step->RightMonitor()})
        monitor->ViewPorts()->Add(0, 0, 0, ExamCode::New, ZoomCode::StretchToFit, false,
                                  static_cast<qint16>(ViewCode::Capture));
    return step;
}

} // namespace

ThumbnailStrip::ThumbnailStrip(QScrollArea *area, Design design)
    : QObject(area), m_design(std::move(design)), m_area(area)
{
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("rz_ProtContent"));
    m_content->setAutoFillBackground(true);
    m_content->setBackgroundRole(QPalette::Window);
    // The design size is in twips; the protocol bar's 10680 by 1815 twips gives a content widget
    // of 712 by 121 pixels.
    m_content->resize(TwipsToPixels(m_design.width), TwipsToPixels(m_design.height));
    m_area->setWidget(m_content);
    // The wheel moves the strip by its own steps wherever it turns over the
    // area, the scroll bar included.
    m_area->viewport()->installEventFilter(this);
    m_area->verticalScrollBar()->installEventFilter(this);
    connect(m_area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ThumbnailStrip::TakeScrollBarValue);

    m_elements.push_back(NewElement(0));
    m_places.push_back(m_design.first);
    PlaceElement(0, m_places.front());

    m_marker = NewStepMarker(m_content);
}

StepContainer *ThumbnailStrip::NewElement(int index)
{
    auto *element = new StepContainer(m_content);
    element->setObjectName(QStringLiteral("StepContainer1_%1").arg(index));
    element->setCursor(Qt::PointingHandCursor);
    element->hide();
    // The index is captured by value, so each element's click reports its own position in the
    // strip.
    connect(element, &StepContainer::Click, this, [this, index] { emit Clicked(index); });
    return element;
}

StepContainer *ThumbnailStrip::Element(int index) const
{
    // Outside the strip this gives null rather than throwing, unlike StepAt.
    return index >= 0 && index < Count() ? m_elements[static_cast<std::size_t>(index)] : nullptr;
}

QRect ThumbnailStrip::Place(int index) const
{
    return index >= 0 && index < Count() ? m_places[static_cast<std::size_t>(index)] : QRect();
}

std::shared_ptr<cProtocolStep> ThumbnailStrip::StepAt(int index) const
{
    if (index < 0 || index >= Count())
        throw AppError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    return m_elements[static_cast<std::size_t>(index)]->StepItem();
}

QRect ThumbnailStrip::PlaceAfter(int index, const QRect &previous, const QRect &first, int perRow)
{
    QRect place(0, 0, first.width(), first.height());
    // With the default design, index 1 goes to x 90 + 1905 + 100 = 2095 on the same row, and index
    // 5 starts a new row at x 90, y 45 + 1590 + 100 = 1735.
    if (index % perRow != 0)
        place.moveTopLeft(QPoint(previous.x() + previous.width() + kThumbGap, previous.y()));
    else
        place.moveTopLeft(QPoint(first.x(), previous.y() + previous.height() + kThumbGap));
    return place;
}

void ThumbnailStrip::Load(const cProtocolSteps &steps)
{
    const int count = steps.Count();
    // One element per step; element 0 stays even for a protocol without
    // steps, and then shows the other-views step.
    while (Count() > std::max(1, count))
        UnloadElement();

    // The strip counts as not loaded while it is rebuilt.
    m_loaded = false;
    int k = 0;
    for (const auto &step : steps) {
        if (k < Count())
            Bind(m_elements[static_cast<std::size_t>(k)], step, m_design.loadSource);
        else
            AddNewStep(step);
        ++k;
    }
    if (m_design.otherViewsStep) {
        const auto otherViews = MakeOtherViewsStep();
        if (k < Count())
            Bind(m_elements[static_cast<std::size_t>(k)], otherViews, m_design.loadSource);
        else
            AddNewStep(otherViews);
    } else if (k == 0) {
        Clear();
    }
    // The other-views step alone is enough to count as loaded.
    m_loaded = k > 0 || m_design.otherViewsStep;

    const QRect last = m_places.back();
    // bottom() + 1 is the place's lower edge. With six steps, element 5 ends at 1735 + 1590 = 3325
    // twips, which exceeds 1815, so the strip scrolls. A height of 0 means everything fits.
    SetScrollHeight(m_design.height < last.bottom() + 1 ? last.bottom() + 1 : 0);
    SetMarker(-1);
}

void ThumbnailStrip::Bind(StepContainer *element, const std::shared_ptr<cProtocolStep> &step, const QString &source)
{
    // A step that cannot be drawn whole is still shown and performed: the
    // thumbnail keeps what was drawn of it and the strip goes on.
    RunLogged(source, [&] {
        element->StepControls(0)->Clear();
        element->StepControls(1)->Clear();
        element->TakeStripColours(m_content->palette());
        element->SetStepItem(step);
    });
    // The element is shown even when binding threw, because RunLogged only logs the failure.
    element->show();
}

void ThumbnailStrip::AddNewStep(const std::shared_ptr<cProtocolStep> &step)
{
    // The new element's index is the old count, so it is placed after the current last place, with
    // element 0 as the row start.
    const int k = Count();
    StepContainer *element = NewElement(k);
    m_elements.push_back(element);
    m_places.push_back(PlaceAfter(k, m_places.back(), m_places.front(), m_design.perRow));
    PlaceElement(k, m_places.back());
    Bind(element, step, m_design.addSource);
}

void ThumbnailStrip::UnloadElement()
{
    StepContainer *element = m_elements.back();
    m_elements.pop_back();
    m_places.pop_back();
    element->hide();
    // Deletion is deferred to the event loop. Hiding takes the element off the strip at once.
    element->deleteLater();
}

void ThumbnailStrip::Clear()
{
    // Each statement fails on its own, so an element that cannot be emptied is still unloaded.
    while (Count() > 1) {
        IgnoringErrors([&] { m_elements.back()->StepControls(0)->Clear(); });
        IgnoringErrors([&] { m_elements.back()->StepControls(1)->Clear(); });
        IgnoringErrors([&] { UnloadElement(); });
    }
    IgnoringErrors([&] { m_elements.front()->StepControls(0)->Clear(); });
    IgnoringErrors([&] { m_elements.front()->StepControls(1)->Clear(); });
    IgnoringErrors([&] { m_elements.front()->hide(); });
    m_loaded = false;
}

void ThumbnailStrip::PlaceElement(int index, QRect twips)
{
    m_elements[static_cast<std::size_t>(index)]->setGeometry(
        PixelRectFromTwips(twips.x(), twips.y(), twips.width(), twips.height()));
}

void ThumbnailStrip::SetMarker(int index)
{
    if (index < 0) {
        IgnoringErrors([&] { m_marker->hide(); });
        m_current = -1;
        return;
    }
    // The element becomes current even if framing it fails below.
    m_current = index;
    IgnoringErrors([&] {
        const QRect place = m_places.at(static_cast<std::size_t>(index));
        const double px = kTwipsPerPixel;
        // The frame reaches two pixels beyond the place on every side, worked out in twips before
        // being converted back to pixels.
        const double left = place.x() - 2 * px, top = place.y() - 2 * px;
        const double width = place.width() + 4 * px, height = place.height() + 4 * px;
        m_marker->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
    });
    IgnoringErrors([&] {
        // Raising keeps the frame above the thumbnails, which are drawn in the same content
        // widget.
        m_marker->raise();
        m_marker->show();
    });
}

// ------------------------------------------------------------------ scrolling

void ThumbnailStrip::SetScrollHeight(int twips)
{
    m_scrollHeight = twips;
    // The content is never smaller than the design height, even when the scroll height is 0.
    m_content->resize(TwipsToPixels(m_design.width), TwipsToPixels(std::max(twips, m_design.height)));
    ApplyScroll();
}

void ThumbnailStrip::ApplyScroll()
{
    // With a scroll height of 3325 the top can go from 0 to 3325 - 1815 = 1510 twips.
    const int highest = m_scrollHeight > m_design.height ? m_scrollHeight - m_design.height : 0;
    m_scrollTop = std::clamp(m_scrollTop, 0, highest);
    // The flag keeps TakeScrollBarValue from taking back the rounded pixel value that is set here.
    m_applyingScroll = true;
    m_area->verticalScrollBar()->setValue(TwipsToPixels(m_scrollTop));
    m_applyingScroll = false;
}

void ThumbnailStrip::TakeScrollBarValue(int pixels)
{
    // The reader dragged the scroll bar (or the area scrolled by itself):
    // the strip stands where the bar shows it, and the next wheel step goes
    // on from there.
    if (m_applyingScroll)
        return;
    // At 15 twips per pixel, a bar value of 10 pixels puts the top at 150 twips.
    m_scrollTop = NearestWhole(PixelsToTwips(pixels));
}

void ThumbnailStrip::Wheel(qint16 value)
{
    m_scrollTop += value < 0 ? kWheelStep : -kWheelStep;
    ApplyScroll();
}

bool ThumbnailStrip::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel
        && (watched == m_area->viewport() || watched == m_area->verticalScrollBar())) {
        // Only the vertical part of the turn counts.
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (delta != 0)
            Wheel(static_cast<qint16>(std::clamp(delta, -32768, 32767)));
        // A wheel event over the area is consumed even when it has no vertical delta, so the
        // scroll area never scrolls by itself.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
