// qarvel-bench-protocols [--rounds N]
//
// Prints, as minimum and median over N rounds (default 15):
//   1. login: loading the library of views (23 icons scaled into their boxes)
//      and making the protocol bar with every thumbnail of a 12-step protocol
//      (2 x 2 cells on each monitor), drawn once;
//   2. choosing another 12-step protocol in the bar (thumbnails reused);
//   3. the walk of a four-image step (current and prior CC views) over a real
//      open patient with three study dates, the viewer left out: what the
//      walk itself costs;
//   4. the same step on the viewer with four 3328 x 4096 mammograms, against
//      the viewer showing the same four images directly; the difference is
//      what the walk adds to the viewer's loading;
//   5. a login's load of a protocols.xml far beyond a protocol list: 50 MB,
//      100 000 nested elements, 5 000 view ports in one 4 x 4 grid (goal:
//      under a second each).
// Runs on the offscreen platform unless QT_QPA_PLATFORM names another.

#include <LibraryViewForm.h>
#include <ProtForm.h>
#include <StepPerformer.h>
#include <ViewerStepAdapters.h>

#include <DicomFixtureBuilder.h>

#include <PatNavForm.h>
#include <cPatientItems.h>

#include <DicomViewer.h>
#include <ViewportForm.h>

#include <AppState.h>
#include <DicomData.h>
#include <DicomUtils.h>
#include <ImageStorePath.h>
#include <ProgramFolder.h>
#include <cProtocolItems.h>
#include <cUser.h>

#include "BenchCommandLine.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using fixtures::DicomFixtureBuilder;

namespace {

struct Figures {
    double min = 0;
    double median = 0;
};

Figures Measure(int rounds, const std::function<void()> &prepare, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r) {
        if (prepare)
            prepare();
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void Print(const char *what, const Figures &f, const char *goal)
{
    std::printf("%-62s min %8.3f ms  median %8.3f ms   (%s)\n", what, f.min, f.median, goal);
    std::fflush(stdout);
}

// Twelve steps of two by two cells on each monitor, views and exams varied.
void AddTwelveStepProtocol(cProtocolItems &protocols, const QString &name, bool isDefault)
{
    auto protocol = protocols.Add(name, isDefault);
    for (int k = 0; k < 12; ++k) {
        auto step = protocol->Steps()->Add(QStringLiteral("STEP %1").arg(k + 1), QStringLiteral("0"));
        for (const auto &monitor : {step->LeftMonitor(), step->RightMonitor()}) {
            monitor->SetMultiColumns(2);
            monitor->SetMultiRows(2);
            for (int cell = 0; cell < 4; ++cell) {
                const int code = (k + cell) % 21;
                auto port = monitor->ViewPorts()->Add(static_cast<qint16>(cell), 0, 0,
                                                      static_cast<qint16>(cell % 4), 0, false,
                                                      static_cast<qint16>(code));
                port->SetViewName(GetViewCode(code));
            }
        }
    }
}

// The strip of one step for the walk measured on its own.
class OneStepStrip : public StepStrip
{
public:
    explicit OneStepStrip(std::shared_ptr<cProtocolStep> step) : m_step(std::move(step)) {}
    int ElementCount() const override { return 1; }
    std::shared_ptr<cProtocolStep> StepAt(int) const override { return m_step; }
    int CurrentStepIndex() const override { return 0; }
    void SetStepMarker(int) override {}
    std::shared_ptr<const cProtocolSteps> ChosenProtocolSteps() const override { return nullptr; }

private:
    std::shared_ptr<cProtocolStep> m_step;
};

// A viewer that only counts: the walk without the viewer's work.
class CountingViewer : public StepViewer
{
public:
    void ClearViewports() override { images[0] = images[1] = 0; }
    void SetGrid(int, int, int) override {}
    void ShowImage(int screen, const QString &, const cViewPort *) override { ++images[screen]; }
    int ImageCount(int screen) const override { return images[screen]; }
    void SetCurrentIndex(int, int) override {}
    int images[2] = {0, 0};
};

std::shared_ptr<cProtocolStep> CurrentPriorStep()
{
    auto step = std::make_shared<cProtocolStep>();
    step->SetStepName(QStringLiteral("CC CURRENT / PRIOR"));
    for (const auto &[monitor, exam] : {std::pair{step->LeftMonitor(), ExamCode::New},
                                        std::pair{step->RightMonitor(), ExamCode::Previous}}) {
        monitor->SetMultiColumns(2);
        for (const int code : {0, 1}) {
            auto port = monitor->ViewPorts()->Add(static_cast<qint16>(code), 0, 0, exam, 0, false,
                                                  static_cast<qint16>(code));
            port->SetViewName(GetViewCode(code));
        }
    }
    return step;
}

// The load as a login does it, of files made to stall it.
void MeasureOversizedFiles(int rounds)
{
    QTemporaryDir dir;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return file.fileName();
    };
    const QByteArray port = "<Viewport ID=\"0\" FlipState=\"0\" Zoom=\"0\" Exam=\"0\" WindowWidth=\"0\" "
                            "InverseVideo=\"0\" PictureIndex=\"0\" ViewName=\"RCC\"/>";
    const QByteArray stepStart = "<Protocols><Protocol Name=\"P\" IsDefault=\"1\">"
                                 "<Step Name=\"S\" InstanceUID=\"1.2\" StepType=\"0\">"
                                 "<Monitor Position=\"LEFT\" MultiColumns=\"2\" MultiRows=\"2\">";
    const QByteArray stepEnd = "</Monitor></Step></Protocol></Protocols>";
    QByteArray large = stepStart;
    while (large.size() < 50 * 1024 * 1024)
        large += port;
    large += stepEnd;
    const struct {
        const char *what;
        QString file;
    } cases[] = {
        {"load of a 50 MB protocols.xml (refused)", write(QStringLiteral("large.xml"), large)},
        {"load of 100 000 nested elements (refused)",
         write(QStringLiteral("deep.xml"),
               "<Protocols>" + QByteArray("<a>").repeated(100000) + QByteArray("</a>").repeated(100000) + "</Protocols>")},
        {"load of 5 000 view ports in a 2 x 2 grid (4 kept)",
         write(QStringLiteral("ports.xml"), stepStart + port.repeated(5000) + stepEnd)},
    };
    for (const auto &c : cases) {
        cProtocolItems protocols;
        Print(c.what, Measure(rounds, {}, [&] { protocols.LoadProtocolsFromFile(c.file); }), "goal < 1000 ms");
    }
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times loading the library of views with the protocol bar, choosing another protocol, the walk of a "
        "four-image step, and that step on the viewer next to showing its images directly."));
    line.AddOption(QStringLiteral("rounds"), QStringLiteral("Rounds of each timing (default 15)."),
                   QStringLiteral("N"));
    line.Process(app.arguments());
    const int rounds = line.Number(QStringLiteral("rounds"), 15, 1);
    dicom::InitialiseDicomToolkit();

    QTemporaryDir folder;
    if (!folder.isValid())
        return 1;
    const QString root = folder.path() + '/';
    const QDir icons(root + QStringLiteral("images/icons/mammo"));
    icons.mkpath(QStringLiteral("."));
    for (const QString &name : QDir(QStringLiteral(QARVEL_ICON_DIR)).entryList(QDir::Files))
        QFile::copy(QStringLiteral(QARVEL_ICON_DIR "/") + name, icons.filePath(name));
    SetProgramFolderForTesting(root);

    gCurrentUser = std::make_shared<cUser>();
    gCurrentUser->SetUserDir(root + QStringLiteral("profiles/bench/"));
    AddTwelveStepProtocol(*gCurrentUser->Protocols(), QStringLiteral("TWELVE A"), true);
    AddTwelveStepProtocol(*gCurrentUser->Protocols(), QStringLiteral("TWELVE B"), false);

    std::printf("qarvel-bench-protocols: %d rounds\n", rounds);

    // 1. Login: library of views, then the bar with 13 thumbnails, drawn.
    std::unique_ptr<ProtForm> bar;
    const Figures login = Measure(
        rounds,
        [&] {
            bar.reset();
            UnloadLibraryViews();
        },
        [&] {
            LibraryViews();
            bar = std::make_unique<ProtForm>();
            bar->grab();
        });
    Print("library of views + bar with 12-step protocol, drawn", login, "goal < 100 ms");

    // 2. Another protocol chosen: the thumbnails are rebound, not remade.
    int choice = 0;
    const Figures reload = Measure(rounds, {}, [&] {
        choice = 1 - choice;
        bar->cboCurProt()->setCurrentIndex(choice);
        bar->grab();
    });
    Print("choosing another 12-step protocol, drawn", reload, "reuses thumbnails");

    // The open patient: three study dates of the four screening views,
    // full-size mammograms on disc.
    ViewportForm::SetPatientPaneMaker([](QWidget *parent) -> QWidget * { return new PatNavForm(parent); });
    ViewportForm &viewer = DefaultViewportForm();
    viewer.resize(3840, 2160);
    viewer.show();
    auto patient = Patients().Add(QStringLiteral("BENCH"), QStringLiteral("BENCH^PATIENT"), QStringLiteral("BENCH"));
    qobject_cast<PatNavForm *>(viewer.PatientPane())->txtPatientName()->SetTag(QStringLiteral("BENCH"));
    const QDate dates[3] = {QDate(2024, 5, 7), QDate(2023, 5, 2), QDate(2022, 5, 3)};
    static const char *const views[4][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
    MeasureOversizedFiles(std::max(3, rounds / 5));

    std::printf("writing 12 mammograms of 3328 x 4096 ...\n");
    std::fflush(stdout);
    int id = 1;
    for (const QDate &date : dates) {
        DicomFixtureBuilder base =
            DicomFixtureBuilder().size(3328, 4096).patient(QStringLiteral("BENCH"), QStringLiteral("BENCH^PATIENT")).studyDate(date);
        const QString study = base.studyUidValue();
        QDir().mkpath(StudyFolderInStore(ImageStoreFolder(gCurrentUser->UserDir()), study));
        auto sitem = patient->StudyItems()->Add(id++, study, QDateTime(date, QTime(9, 0)), 0, study);
        for (int k = 0; k < 4; ++k) {
            DicomFixtureBuilder image = base;
            image.newInstance().view(QString::fromLatin1(views[k][0]), QString::fromLatin1(views[k][1]));
            const QString uid = image.instanceUidValue();
            image.write(UserImagePath(gCurrentUser->UserDir(), study, uid));
            sitem->ImageItems()->Add(uid, QString::fromLatin1(views[k][0]), QString::fromLatin1(views[k][1]), k + 1,
                                     QDateTime(date, QTime(9, k)), QString(), uid);
        }
        patient->UpdateViewPane(*sitem);
    }
    patient->UpdateComparsionDates();

    // 3. The walk alone over the real patient model.
    const auto step = CurrentPriorStep();
    {
        OneStepStrip strip(step);
        CountingViewer counting;
        const auto patients = MakeOpenPatientsAdapter(nullptr);
        StepPerformer performer(strip, counting, *patients);
        const Figures walk = Measure(rounds * 20, {}, [&] { performer.PerformStep(step); });
        Print("walk of a four-image step, viewer left out", walk, "goal < 5 ms");
        if (counting.images[0] != 2 || counting.images[1] != 2)
            std::printf("  unexpected: %d + %d images found\n", counting.images[0], counting.images[1]);
    }

    // 4. On the viewer: the step against the same four images shown directly.
    QStringList keys[2];
    {
        const auto view = MakePatientViewAdapter(patient);
        for (int screen = 0; screen < 2; ++screen) {
            const auto strip = view->StripImages(*view->ComparisonDate(screen == 0 ? 0 : 1));
            for (const char *name : {"RCC", "LCC"})
                keys[screen] << StepPerformer::FirstTagOfView(strip, QString::fromLatin1(name));
        }
    }
    OneStepStrip strip(step);
    auto viewerAdapter = MakeHostViewerAdapter(nullptr);
    const auto patients = MakeOpenPatientsAdapter(nullptr);
    StepPerformer performer(strip, *viewerAdapter, *patients);
    performer.SetYield([] { QCoreApplication::processEvents(); });
    const auto direct = [&] {
        viewer.ClearViewports();
        for (int screen = 0; screen < 2; ++screen) {
            viewer.dv1(screen)->SetColumns(2);
            viewer.dv1(screen)->SetRows(1);
            for (const QString &key : keys[screen]) {
                QCoreApplication::processEvents();
                viewer.ShowImage(screen, key, 0, step->LeftMonitor()->ViewPorts()->Item(1).get());
            }
        }
    };
    direct();   // the files in the page cache
    const auto settle = [] { QCoreApplication::processEvents(); };
    std::vector<double> walked, shown;
    for (int r = 0; r < rounds; ++r) {
        // Turn about which goes first, so neither always finds the other's work done.
        if (r % 2 == 0)
            shown.push_back(Measure(1, settle, direct).min);
        walked.push_back(Measure(1, settle, [&] { performer.PerformStep(step); }).min);
        if (r % 2 == 1)
            shown.push_back(Measure(1, settle, direct).min);
    }
    std::sort(walked.begin(), walked.end());
    std::sort(shown.begin(), shown.end());
    Print("four-image step of 3328 x 4096 mammograms on the viewer", {walked.front(), walked[walked.size() / 2]},
          "viewer loading included");
    Print("the same four images shown directly", {shown.front(), shown[shown.size() / 2]}, "viewer loading only");
    std::printf("%-62s median %+8.3f ms   (goal < 5 ms)\n", "added by the walk", walked[walked.size() / 2] - shown[shown.size() / 2]);

    bar.reset();
    viewer.Unload();
    gPatients.reset();
    UnloadLibraryViews();
    SetProgramFolderForTesting(QString());
    return 0;
}
