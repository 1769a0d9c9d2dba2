#include "StepPerformer.h"

#include <AppError.h>
#include <ErrorLog.h>
#include <ImageKey.h>
#include <ViewMatch.h>
#include <cProtocolStep.h>
#include <cProtocolSteps.h>
#include <cViewPorts.h>

#include <QStringList>

#include <vector>

namespace {

const QString kPerformStep = QStringLiteral("ProtForm PerformStep");
// The click handler logs under this source text, spelling included.
const QString kStepClick = QStringLiteral("ProfForm StepContainer1_Click");

[[noreturn]] void ThrowNotSet()
{
    throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
}

// The fourth field of a strip tag: laterality directly followed by view position.
QString ViewOfTag(const QString &tag)
{
    const ImageKey key = ImageKey::Parse(tag);
    if (!key.hasView)
        throw AppError(9, QStringLiteral("Subscript out of range"));
    return key.view;
}

QStringList TagsOf(const QList<StripImage> &strip)
{
    QStringList tags;
    tags.reserve(strip.size());
    for (const StripImage &image : strip)
        if (!image.tag.isEmpty())
            tags << image.tag;
    return tags;
}

// Restores whatever the walk changed when it ends, also through an exception.
class BusyScope
{
public:
    BusyScope(bool &flag, const std::function<void(bool)> &busy) : m_flag(flag), m_busy(busy)
    {
        m_flag = true;
        if (m_busy)
            m_busy(true);
    }
    ~BusyScope()
    {
        m_flag = false;
        if (m_busy)
            m_busy(false);
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    bool &m_flag;
    const std::function<void(bool)> &m_busy;
};

} // namespace

StepPerformer::StepPerformer(StepStrip &strip, StepViewer &viewer, StepPatients &patients)
    : m_strip(strip), m_viewer(viewer), m_patients(patients)
{
}

int StepPerformer::TwoColumnRows(int images)
{
    // Two columns and enough rows for all of them: five images need three rows,
    // and a single one still gets a row.
    return std::max(1, (images + 1) / 2);
}

QString StepPerformer::FirstTagOfView(const QList<StripImage> &strip, const QString &viewName)
{
    if (viewName.isEmpty())
        return QString();
    QStringList captions;
    for (const StripImage &image : strip)
        captions << image.caption;
    const int found = FindImageOfView(captions, viewName);
    return found < 0 ? QString() : strip[found].tag;
}

bool StepPerformer::Pick(int index, StepDirection direction)
{
    // A click while a step is being shown (the step yields before each cell)
    // would start a second step inside the first: it is ignored.
    if (m_performing)
        return false;
    const auto step = Mark(index);
    if (!step)
        return false;
    PerformStep(*step, direction);
    return true;
}

bool StepPerformer::Press(StepDirection direction)
{
    if (m_performing) {
        m_waiting.push_back(direction);
        return true;
    }
    const int offset = direction == StepDirection::Forward ? 1 : -1;
    return Pick(m_strip.CurrentStepIndex() + offset, direction);
}

std::optional<std::shared_ptr<cProtocolStep>> StepPerformer::Mark(int index)
{
    try {
        if (index < 0 || index >= m_strip.ElementCount() || !m_patients.AnyPatientOpen())
            return std::nullopt;
        m_strip.SetStepMarker(index);
        return m_strip.StepAt(index);
    } catch (...) {
        LogCurrentException(kStepClick);
        return std::nullopt;
    }
}

void StepPerformer::PerformStep(const std::shared_ptr<cProtocolStep> &step, StepDirection direction)
{
    if (m_performing)
        return;
    BusyScope busy(m_performing, m_busy);
    Walk(step, direction);
    // Next and previous pressed meanwhile, in the order they came; presses
    // made during these steps join the end of the line.
    while (!m_waiting.empty()) {
        const StepDirection press = m_waiting.front();
        m_waiting.pop_front();
        const int offset = press == StepDirection::Forward ? 1 : -1;
        if (const auto next = Mark(m_strip.CurrentStepIndex() + offset))
            Walk(*next, press);
    }
}

void StepPerformer::Walk(std::shared_ptr<cProtocolStep> current, StepDirection direction)
{
    int index = m_strip.CurrentStepIndex();
    const int begin = index;
    // Each element is shown at most once, whichever way the walk goes.
    for (int shown = 0; shown <= m_strip.ElementCount(); ++shown) {
        if (ShowStep(current.get()) != Outcome::Empty)
            return;
        int next = direction == StepDirection::Forward ? index + 1 : index - 1;
        if (next < 0) {
            // Nothing before shows an image: back to the steps after the one
            // the reader went back from.
            direction = StepDirection::Forward;
            next = begin + 1;
        }
        const auto step = Mark(next);
        if (!step)
            return;
        index = next;
        current = *step;
    }
}

StepPerformer::Outcome StepPerformer::ShowStep(const cProtocolStep *step)
{
    try {
        m_viewer.ClearViewports();
        if (!step)
            ThrowNotSet();
        switch (step->StepType()) {
        case StepTypeCode::OtherViews:
            ShowTwoColumns(OtherViews(), true);
            return Outcome::Shown;
        case StepTypeCode::AllNewViews:
            ShowTwoColumns(TagsOf(NewestStrip()), false);
            return Outcome::Shown;
        default: {
            for (int screen = 0; screen < 2; ++screen) {
                const auto monitor = screen == 0 ? step->LeftMonitor() : step->RightMonitor();
                if (!monitor)
                    ThrowNotSet();
                m_viewer.SetGrid(screen, monitor->MultiColumns(), monitor->MultiRows());
            }
            ShowCells(0, *step);
            ShowCells(1, *step);
            return m_viewer.ImageCount(0) == 0 && m_viewer.ImageCount(1) == 0 ? Outcome::Empty
                                                                              : Outcome::Shown;
        }
        }
    } catch (...) {
        LogCurrentException(kPerformStep);
        return Outcome::Failed;
    }
}

void StepPerformer::ShowCells(int screen, const cProtocolStep &step)
{
    const auto monitor = screen == 0 ? step.LeftMonitor() : step.RightMonitor();
    if (!monitor || !monitor->ViewPorts())
        ThrowNotSet();
    // The cells as they are now: the window is live while they are shown.
    std::vector<std::shared_ptr<cViewPort>> cells;
    for (const auto &cell : *monitor->ViewPorts())
        cells.push_back(cell);
    for (const auto &cell : cells) {
        if (m_yield)
            m_yield();
        // The patient is looked up at every cell: it may have been closed
        // meanwhile. A cell without an image lets the next image move up.
        const QString tag = ImageOfCell(*m_patients.ShownPatient(), *cell);
        if (!tag.isEmpty())
            m_viewer.ShowImage(screen, tag, cell.get());
    }
}

void StepPerformer::ShowTwoColumns(const QStringList &tags, bool firstPage)
{
    m_viewer.SetGrid(0, 2, TwoColumnRows(static_cast<int>(tags.size())));
    m_viewer.SetGrid(1, 1, 1);
    for (const QString &tag : tags)
        m_viewer.ShowImage(0, tag, nullptr);
    if (firstPage)
        m_viewer.SetCurrentIndex(0, 1);
}

QList<StripImage> StepPerformer::NewestStrip() const
{
    const auto patient = m_patients.ShownPatient();
    const std::optional<QDate> date = patient->ComparisonDate(0);
    return date ? patient->StripImages(*date) : QList<StripImage>();
}

QStringList StepPerformer::OtherViews() const
{
    const auto chosen = m_strip.ChosenProtocolSteps();
    if (!chosen)
        ThrowNotSet();
    QStringList taken;
    for (const QString &tag : TagsOf(NewestStrip()))
        if (!chosen->Find(ViewOfTag(tag)))
            taken << tag;
    return taken;
}

QString StepPerformer::ImageOfCell(const StepPatientView &patient, const cViewPort &cell)
{
    const std::optional<QDate> date = patient.ComparisonDate(cell.Exam());
    if (!date)
        return QString();   // no study for that exam
    return FirstTagOfView(patient.StripImages(*date), cell.ViewName());
}

QStringList StepPerformer::ImagesOf(const cProtocolStep &step) const
{
    switch (step.StepType()) {
    case StepTypeCode::OtherViews:
        return OtherViews();
    case StepTypeCode::AllNewViews:
        return TagsOf(NewestStrip());
    default: {
        const auto patient = m_patients.ShownPatient();
        QStringList tags;
        for (const auto &monitor : {step.LeftMonitor(), step.RightMonitor()}) {
            if (!monitor || !monitor->ViewPorts())
                ThrowNotSet();
            for (const auto &cell : *monitor->ViewPorts()) {
                const QString tag = ImageOfCell(*patient, *cell);
                if (!tag.isEmpty())
                    tags << tag;
            }
        }
        return tags;
    }
    }
}

QStringList StepPerformer::ImagesAhead() const
{
    QStringList ahead;
    const int count = m_strip.ElementCount();
    const int next = std::max(0, m_strip.CurrentStepIndex() + 1);
    for (int k = 0; k < count; ++k) {
        try {
            const auto step = m_strip.StepAt((next + k) % count);
            if (!step)
                continue;
            for (const QString &tag : ImagesOf(*step))
                if (!ahead.contains(tag))
                    ahead << tag;
        } catch (...) {
            // Performing that step logs why it shows nothing; here it only
            // gives nothing ahead.
        }
    }
    return ahead;
}
