/*
 * Keeps the protocol editor's step thumbnails as a sparse array of StepContainer widgets on one
 * content widget inside the scroll area, with a parallel vector of twips places. m_elements and
 * m_places are pushed and popped together, so they keep one length, and the last slot is the
 * highest index in use. Adding places the new element after the last shown one by PlaceAfter, and
 * LayOutAgain repacks by the same rule. Both then resize the content so that the scroll area
 * reaches the lowest element, and clicks come out through Clicked with the element's index.
 */
#include "EditorStepStrip.h"

#include "StepContainer.h"
#include "StepControl.h"
#include "StepMarker.h"
#include "Twips.h"

#include <AppError.h>

#include <QFrame>
#include <QScrollArea>

#include <algorithm>
#include <optional>

namespace {

// Twips between neighbouring elements, both across and down.
constexpr int kGap = 100;

} // namespace

EditorStepStrip::EditorStepStrip(QScrollArea *area)
    : QObject(area), m_area(area)
{
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("rz_ProtContent"));
    m_content->setAutoFillBackground(true);
    m_content->setBackgroundRole(QPalette::Window);
    // The content starts at the strip's design size; SetScrollExtent grows it later.
    m_content->resize(TwipsToPixels(kWidth), TwipsToPixels(kHeight));
    m_area->setWidget(m_content);

    // Both slots exist before Place(0, ...), which writes m_places[0] and sets the geometry of
    // m_elements[0].
    m_elements.push_back(nullptr);
    m_places.push_back(kFirst);
    auto *first = new StepContainer(m_content);
    first->setObjectName(QStringLiteral("StepContainer1_0"));
    first->setCursor(Qt::PointingHandCursor);
    // The index is captured at creation. Indexes are never renumbered, so it stays right for the
    // element's whole life.
    connect(first, &StepContainer::Click, this, [this] { emit Clicked(0); });
    m_elements[0] = first;
    Place(0, kFirst);
    first->hide();

    m_marker = NewStepMarker(m_content);
}

QRect EditorStepStrip::PlaceAfter(const QRect &previous, int stripWidth)
{
    QRect place(0, 0, previous.width(), previous.height());
    // Room is needed for this element and one more of its width. With the defaults, an element at
    // x 6105 is followed at 8110, while one at 8110 sends the next to x 90, 1465 twips lower,
    // giving five per row.
    if (previous.x() + 2 * (previous.width() + kGap) <= stripWidth)
        place.moveTopLeft(QPoint(previous.x() + previous.width() + kGap, previous.y()));
    else
        place.moveTopLeft(QPoint(kFirst.x(), previous.y() + previous.height() + kGap));
    return place;
}

bool EditorStepStrip::IsLoaded(int index) const
{
    return Element(index) != nullptr;
}

StepContainer *EditorStepStrip::Element(int index) const
{
    // Out-of-range indexes give null, so IsLoaded and Place accept any int.
    return index >= 0 && index <= HighestIndex() ? m_elements[static_cast<std::size_t>(index)] : nullptr;
}

QRect EditorStepStrip::Place(int index) const
{
    return IsLoaded(index) ? m_places[static_cast<std::size_t>(index)] : QRect();
}

int EditorStepStrip::ShownCount() const
{
    int count = 0;
    for (const StepContainer *element : m_elements)
        if (element)
            ++count;
    // Element 0 always exists, so the count starts at least at 1 before a hidden element 0 is
    // taken off.
    return m_elements[0]->isHidden() ? count - 1 : count;
}

void EditorStepStrip::Place(int index, const QRect &twips)
{
    // No bounds check: callers pass only indexes that already have a slot and a widget.
    m_places[static_cast<std::size_t>(index)] = twips;
    m_elements[static_cast<std::size_t>(index)]->setGeometry(
        PixelRectFromTwips(twips.x(), twips.y(), twips.width(), twips.height()));
}

void EditorStepStrip::Bind(int index, const std::shared_ptr<cProtocolStep> &step)
{
    StepContainer *element = Element(index);
    if (!element)
        throw AppError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    element->TakeStripColours(m_content->palette());
    element->SetStepItem(step);
    element->show();
}

int EditorStepStrip::AddNewStep(const std::shared_ptr<cProtocolStep> &step)
{
    const int previous = HighestIndex();
    const int index = previous + 1;
    auto *element = new StepContainer(m_content);
    element->setObjectName(QStringLiteral("StepContainer1_%1").arg(index));
    element->setCursor(Qt::PointingHandCursor);
    connect(element, &StepContainer::Click, this, [this, index] { emit Clicked(index); });
    m_elements.push_back(element);
    m_places.push_back(QRect());
    // After the last element shown; the first place when none is (element 0
    // hidden in a protocol that had no steps).
    int shown = previous;
    // Steps back past gaps and hidden elements. With element 0 hidden and nothing else loaded,
    // shown reaches -1 and the new element takes kFirst.
    while (shown >= 0 && (!IsLoaded(shown) || Element(shown)->isHidden()))
        --shown;
    Place(index, shown >= 0 ? PlaceAfter(m_places[static_cast<std::size_t>(shown)]) : kFirst);
    // The new child widget would otherwise stack above the marker.
    if (m_marker)
        m_marker->raise();
    Bind(index, step);
    SetScrollExtent(index);
    return index;
}

void EditorStepStrip::Unload(int index)
{
    StepContainer *element = Element(index);
    if (!element)
        throw AppError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    if (index == 0) {
        // Element 0 is never deleted, because ShownCount and UnloadAll dereference it
        // unconditionally.
        element->StepControls(0)->Clear();
        element->StepControls(1)->Clear();
        element->hide();
        return;
    }
    element->hide();
    // deleteLater, so that unloading from a handler of the element's own signal does not destroy
    // it mid-call.
    element->deleteLater();
    m_elements[static_cast<std::size_t>(index)] = nullptr;
    // The highest index in use goes down with unloaded elements at the top.
    while (m_elements.size() > 1 && !m_elements.back()) {
        // Only trailing nulls are trimmed; a null in the middle stays as a gap. With 0 to 3 loaded
        // and 2 already unloaded, unloading 3 shrinks both vectors to length 2.
        m_elements.pop_back();
        m_places.pop_back();
    }
}

void EditorStepStrip::UnloadAll()
{
    for (int index = HighestIndex(); index > 0; --index)
        if (IsLoaded(index))
            Unload(index);
    // Element 0 keeps its shown state here; only its thumbnails are emptied.
    m_elements[0]->StepControls(0)->Clear();
    m_elements[0]->StepControls(1)->Clear();
}

void EditorStepStrip::LayOutAgain()
{
    // The same fit rule as adding a step, so no element reaches beyond the
    // strip's right edge.
    std::optional<QRect> previous;
    int last = 0;
    for (int index = 0; index <= HighestIndex(); ++index) {
        StepContainer *element = Element(index);
        // Hidden elements keep their old places and take no slot in the packing.
        if (!element || element->isHidden())
            continue;
        Place(index, previous ? PlaceAfter(*previous) : kFirst);
        previous = Place(index);
        last = index;
    }
    // last stays 0 when nothing is shown, so the extent then comes from element 0's place.
    SetScrollExtent(last);
}

void EditorStepStrip::SetScrollExtent(int index)
{
    const QRect place = Place(index);
    const int bottom = place.y() + place.height();
    // The content grows only when the lowest element reaches below the design height. Otherwise
    // ScrollHeight reports 0 and the content keeps 1860 twips.
    m_scrollHeight = kHeight < bottom ? bottom : 0;
    m_content->resize(TwipsToPixels(kWidth), TwipsToPixels(std::max(m_scrollHeight, kHeight)));
}

void EditorStepStrip::SetMarker(int index)
{
    // An unloaded index hides the marker too, not only a negative one.
    if (index < 0 || !IsLoaded(index)) {
        m_marker->hide();
        return;
    }
    const QRect place = Place(index);
    const double px = kTwipsPerPixel;
    // The frame reaches two pixels beyond the element on each side.
    m_marker->setGeometry(TwipsToPixels(place.x() - 2 * px), TwipsToPixels(place.y() - 2 * px),
                          TwipsToPixels(place.width() + 4 * px), TwipsToPixels(place.height() + 4 * px));
    m_marker->raise();
    m_marker->show();
    // Scrolls so that the whole marker comes into view, with no extra margin.
    m_area->ensureWidgetVisible(m_marker, 0, 0);
}
