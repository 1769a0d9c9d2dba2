/*
 * Connects the step interfaces to the running viewer. HostViewerAdapter drives the viewer window
 * found by walking up from a bar widget. OpenPatientsAdapter reads the open patients and the
 * patient bar. ShownPatient wraps the patient the bar names in a PatientViewAdapter, which reads
 * that patient's view pane. Each adapter looks its window up again on every call, and a missing
 * view pane or patient bar throws AppError 91.
 */
#include "ViewerStepAdapters.h"

#include <AppError.h>
#include <ComparsionExam.h>
#include <DicomViewer.h>
#include <ImagePool.h>
#include <PatNavForm.h>
#include <ViewportForm.h>
#include <ViewsForm.h>
#include <cPatientItems.h>

#include <QPointer>
#include <QWidget>

namespace {

[[noreturn]] void ThrowNotSet()
{
    throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
}

ViewportForm &HostViewer(const QWidget *bar)
{
    // Starts at the bar's parent, not the bar itself; a null bar, or one with no ViewportForm
    // ancestor, falls back to the default viewer.
    for (QWidget *w = bar ? bar->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *viewer = qobject_cast<ViewportForm *>(w))
            return *viewer;
    return DefaultViewportForm();
}

class HostViewerAdapter : public StepViewer
{
public:
    explicit HostViewerAdapter(QWidget *bar) : m_bar(bar) {}

    void ClearViewports() override { viewer().ClearViewports(); }
    void SetGrid(int screen, int columns, int rows) override
    {
        viewer::DicomViewer *screenViewer = viewer().dv1(screen);
        screenViewer->SetColumns(columns);
        screenViewer->SetRows(rows);
    }
    void ShowImage(int screen, const QString &key, const cViewPort *viewPort) override
    {
        viewer().ShowImage(screen, key, 0, viewPort);
    }
    int ImageCount(int screen) const override { return viewer().dv1(screen)->ImageCount(); }
    void SetCurrentIndex(int screen, int position) override { viewer().dv1(screen)->SetCurrentIndex(position); }

private:
    // Looked up on every call, so the adapter follows the bar if it is moved to another window;
    // once the bar is destroyed, the QPointer reads null and the default viewer is used.
    ViewportForm &viewer() const { return HostViewer(m_bar); }

    QPointer<QWidget> m_bar;
};

class PatientViewAdapter : public StepPatientView
{
public:
    explicit PatientViewAdapter(std::shared_ptr<cPatientItem> patient) : m_patient(std::move(patient)) {}

    std::optional<QDate> ComparisonDate(int exam) const override
    {
        return pane().CompExamPane()->GetComparsionDate(exam);
    }

    QList<StripImage> StripImages(const QDate &date) const override
    {
        const ViewsForm &views = pane();
        // A negative position means no view control has that date, and the result is an empty
        // list.
        const int position = views.FindViewControlByDate(date);
        const ImagePool *strip = position >= 0 ? views.ImagePoolOfTab(position) : nullptr;
        QList<StripImage> images;
        if (!strip)
            return images;
        images.reserve(strip->ButtonCount());
        // Strip buttons are numbered from 1 through ButtonCount inclusive.
        for (int k = 1; k <= strip->ButtonCount(); ++k) {
            const ImageButton *button = strip->Button(k);
            images.append({button->Tag(), button->Caption()});
        }
        return images;
    }

private:
    const ViewsForm &pane() const
    {
        // A null patient and a patient without a view pane both throw rather than return.
        const ViewsForm *views = m_patient ? m_patient->ViewPane() : nullptr;
        if (!views)
            ThrowNotSet();
        return *views;
    }

    std::shared_ptr<cPatientItem> m_patient;
};

class OpenPatientsAdapter : public StepPatients
{
public:
    explicit OpenPatientsAdapter(QWidget *bar) : m_bar(bar) {}

    bool AnyPatientOpen() const override { return Patients().Count() > 0; }

    std::shared_ptr<const StepPatientView> ShownPatient() const override
    {
        const auto *patientBar = qobject_cast<const PatNavForm *>(HostViewer(m_bar).PatientPane());
        if (!patientBar)
            ThrowNotSet();
        // The tag of the patient name field is the key by which the shown patient is taken from
        // the open ones.
        return MakePatientViewAdapter(Patients().Item(patientBar->txtPatientName()->Tag()));
    }

private:
    QPointer<QWidget> m_bar;
};

} // namespace

std::unique_ptr<StepViewer> MakeHostViewerAdapter(QWidget *bar)
{
    return std::make_unique<HostViewerAdapter>(bar);
}

std::unique_ptr<StepPatients> MakeOpenPatientsAdapter(QWidget *bar)
{
    return std::make_unique<OpenPatientsAdapter>(bar);
}

std::shared_ptr<const StepPatientView> MakePatientViewAdapter(std::shared_ptr<cPatientItem> patient)
{
    return std::make_shared<PatientViewAdapter>(std::move(patient));
}
