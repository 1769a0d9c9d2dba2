#pragma once

// Stand-ins for the viewer, the open patient and the bar's strip, so steps
// are performed without a screen and every call can be read back.

#include <StepPerformer.h>

#include <AppError.h>
#include <cProtocolStep.h>
#include <cProtocolSteps.h>
#include <cViewPort.h>

#include <QMap>
#include <QStringList>
#include <QTime>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One image as a strip shows it.
struct FakeImage {
    QString view;   // laterality and view position, e.g. "RMLO"
    QTime time;
};

// A patient whose studies are given per date; each date's strip lists its
// images newest first, as the view pane files them.
class FakePatientView : public StepPatientView
{
public:
    static constexpr const char *kPatientId = "P-7";

    void addDate(const QDate &date, const std::vector<FakeImage> &images)
    {
        m_dates.push_back(date);
        std::vector<FakeImage> sorted = images;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const FakeImage &a, const FakeImage &b) { return a.time > b.time; });
        QList<StripImage> strip;
        for (const FakeImage &image : sorted)
            strip.append({Key(date, image.view), image.view + QStringLiteral("\r\n") + image.time.toString("hh:mm:ss")});
        m_strips.insert(date, strip);
    }

    // The tag of the image of `view` taken on `date` (the test's own naming).
    static QString Key(const QDate &date, const QString &view)
    {
        const QString study = QStringLiteral("1.2.%1").arg(date.toString("yyyyMMdd"));
        return QStringLiteral("%1;%2;%2.%3;%3").arg(QString::fromLatin1(kPatientId), study, view);
    }

    // Exam codes as the comparison dates give them by default: new the
    // newest date, previous the second, old the third (else the second),
    // oldest the last; with a single date only new exists.
    std::optional<QDate> ComparisonDate(int exam) const override
    {
        std::vector<QDate> dates = m_dates;
        std::sort(dates.begin(), dates.end(), std::greater<>());
        const int n = static_cast<int>(dates.size());
        if (n == 0 || exam < 0 || exam > 3)
            return std::nullopt;
        if (exam == 0)
            return dates[0];
        if (n == 1)
            return std::nullopt;
        const int index = exam == 1 ? 1 : exam == 2 ? std::min(2, n - 1) : n - 1;
        return dates[static_cast<std::size_t>(index)];
    }

    QList<StripImage> StripImages(const QDate &date) const override { return m_strips.value(date); }

private:
    std::vector<QDate> m_dates;
    QMap<QDate, QList<StripImage>> m_strips;
};

class FakePatients : public StepPatients
{
public:
    bool AnyPatientOpen() const override { return open; }
    std::shared_ptr<const StepPatientView> ShownPatient() const override
    {
        ++lookUps;
        if (!patient)
            throw AppError(5, QStringLiteral("Invalid procedure call or argument"));
        return patient;
    }

    bool open = true;
    std::shared_ptr<FakePatientView> patient;
    mutable int lookUps = 0;
};

// One image on a screen, with the cell it came from (null for none).
struct ShownImage {
    QString key;
    std::optional<cViewPort> viewPort;
};

struct FakeScreen {
    int columns = 1;
    int rows = 1;
    int currentIndex = 0;
    std::vector<ShownImage> images;
};

// Records what performing a step asks of the viewer: the state of each
// screen and, in order, every call that changes it.
class FakeViewer : public StepViewer
{
public:
    void ClearViewports() override
    {
        ++clears;
        calls << QStringLiteral("ClearViewports");
        for (FakeScreen &screen : screens) {
            screen.images.clear();
            screen.currentIndex = 0;
        }
    }
    void SetGrid(int screen, int columns, int rows) override
    {
        calls << QStringLiteral("SetGrid %1 %2 %3").arg(screen).arg(columns).arg(rows);
        screens[screen].columns = columns;
        screens[screen].rows = rows;
    }
    void ShowImage(int screen, const QString &key, const cViewPort *viewPort) override
    {
        calls << QStringLiteral("ShowImage %1").arg(screen);
        screens[screen].images.push_back({key, viewPort ? std::optional<cViewPort>(*viewPort) : std::nullopt});
        if (onShow)
            onShow();
    }
    int ImageCount(int screen) const override { return static_cast<int>(screens[screen].images.size()); }
    void SetCurrentIndex(int screen, int position) override
    {
        calls << QStringLiteral("SetCurrentIndex %1 %2").arg(screen).arg(position);
        screens[screen].currentIndex = position;
    }

    QStringList keys(int screen) const
    {
        QStringList result;
        for (const ShownImage &image : screens[screen].images)
            result << image.key;
        return result;
    }

    FakeScreen screens[2];
    int clears = 0;
    QStringList calls;
    // Runs after each image is shown (what the reader does meanwhile).
    std::function<void()> onShow;
};

class FakeStrip : public StepStrip
{
public:
    int ElementCount() const override { return static_cast<int>(steps.size()); }
    std::shared_ptr<cProtocolStep> StepAt(int index) const override { return steps.at(static_cast<std::size_t>(index)); }
    int CurrentStepIndex() const override { return current; }
    void SetStepMarker(int index) override
    {
        current = index < 0 ? -1 : index;
        marks.push_back(index);
    }
    std::shared_ptr<const cProtocolSteps> ChosenProtocolSteps() const override
    {
        if (!chosen)
            throw AppError(381, QStringLiteral("Invalid property array index"));
        return chosen;
    }

    std::vector<std::shared_ptr<cProtocolStep>> steps;
    std::shared_ptr<cProtocolSteps> chosen;
    int current = -1;
    std::vector<int> marks;
};

// A cell of a step as a test writes it.
struct Cell {
    QString view;
    qint16 exam = 0;
    qint16 zoom = 0;
    bool flip = false;
    bool inverse = false;
};

inline void FillMonitor(cReportScreen &monitor, int columns, int rows, const std::vector<Cell> &cells)
{
    monitor.SetMultiColumns(static_cast<qint16>(columns));
    monitor.SetMultiRows(static_cast<qint16>(rows));
    for (const Cell &cell : cells) {
        const auto port = monitor.ViewPorts()->AddNew();
        port->SetViewName(cell.view);
        port->SetExam(cell.exam);
        port->SetZoom(cell.zoom);
        port->SetFlipState(cell.flip);
        port->SetInverseVideo(cell.inverse);
    }
}

inline std::shared_ptr<cProtocolStep> CustomStep(const QString &name, int leftColumns, int leftRows,
                                                 const std::vector<Cell> &left, int rightColumns, int rightRows,
                                                 const std::vector<Cell> &right, qint32 type = StepTypeCode::Custom)
{
    auto step = std::make_shared<cProtocolStep>();
    step->SetStepName(name);
    step->SetStepType(type);
    FillMonitor(*step->LeftMonitor(), leftColumns, leftRows, left);
    FillMonitor(*step->RightMonitor(), rightColumns, rightRows, right);
    return step;
}

inline std::shared_ptr<cProtocolStep> GeneratedStep(qint32 type)
{
    auto step = std::make_shared<cProtocolStep>();
    step->SetStepType(type);
    return step;
}
