// Performing protocol steps without a screen: which image of which exam lands
// in which cell of which monitor, the two-column steps, the move over steps
// that show nothing, and input that arrives while a step is shown.

#include "StepFakes.h"

#include <ErrorLog.h>
#include <ProgramFolder.h>

#include <QFile>
#include <QTemporaryDir>

#include <map>
#include <utility>

#include <gtest/gtest.h>

namespace {

// Three study dates, newest to oldest. With three dates, ComparisonDate maps new to the first,
// previous to the second, and both old and oldest to the third.
const QDate kNew(2024, 5, 7), kPrevious(2023, 5, 2), kOld(2022, 5, 3);

// Shorthand for the key the fake strip gives the image of a view taken on a date.
QString K(const QDate &date, const QString &view)
{
    return FakePatientView::Key(date, view);
}

std::vector<FakeImage> Views(std::initializer_list<const char *> views)
{
    // Taken in this order, a minute apart: the strip shows the last one first.
    std::vector<FakeImage> images;
    // Times start at 9:00 and step by 60 seconds, so Views({"RCC", "LCC"}) gives RCC at 9:00 and
    // LCC at 9:01, and the strip lists LCC first.
    QTime time(9, 0);
    for (const char *view : views) {
        images.push_back({QString::fromLatin1(view), time});
        time = time.addSecs(60);
    }
    return images;
}

// Three study dates with the four screening views; the previous exam lacks
// LMLO, and the newest one also holds an RML view taken before the others,
// so it comes last on its strip, after RMLO.
std::shared_ptr<FakePatientView> ScreeningPatient()
{
    auto patient = std::make_shared<FakePatientView>();
    auto newest = Views({"RCC", "LCC", "RMLO", "LMLO"});
    // RML at 8:50 is older than every other newest image, so the newest strip reads LMLO, RMLO,
    // LCC, RCC, RML.
    newest.push_back({QStringLiteral("RML"), QTime(8, 50)});
    patient->addDate(kNew, newest);
    patient->addDate(kPrevious, Views({"RCC", "LCC", "RMLO"}));
    patient->addDate(kOld, Views({"RCC", "LCC", "RMLO", "LMLO"}));
    return patient;
}

// A fake strip, viewer and patient list wired into a real StepPerformer, with a temporary program
// folder so the error log lands where logText reads it.
class StepPerforming : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        // The program folder needs its trailing slash; TearDown sets it back to empty.
        SetProgramFolderForTesting(m_folder.path() + '/');
        patients.patient = ScreeningPatient();
    }
    void TearDown() override { SetProgramFolderForTesting(QString()); }

    QString logText() const
    {
        // An absent log reads as an empty string, so a contains check then fails.
        QFile log(ErrorLogPath());
        return log.open(QIODevice::ReadOnly) ? QString::fromUtf8(log.readAll()) : QString();
    }

    FakeStrip strip;
    FakeViewer viewer;
    FakePatients patients;
    // The performer is built from the three fakes, which are declared above it and so are
    // constructed before it and destroyed after it.
    StepPerformer performer{strip, viewer, patients};

private:
    QTemporaryDir m_folder;
};

// ------------------------------------------------------------------ custom steps

// An image expected on a screen: its key and the 1-based cell of that
// monitor's view ports it was asked for.
struct Expected {
    QString key;
    // 1-based index into the monitor's ViewPorts: the cell whose settings the image must carry. It
    // can differ from the screen position when an earlier cell found nothing.
    int cell;
};

struct CustomCase {
    const char *name;
    // Called once per run, so each run builds its own step.
    std::function<std::shared_ptr<cProtocolStep>()> step;
    std::vector<Expected> left;
    std::vector<Expected> right;
};

class CustomSteps : public StepPerforming, public ::testing::WithParamInterface<CustomCase>
{
};

TEST_P(CustomSteps, PutTheImagesOfTheirCellsInOrderOnEachMonitor)
{
    const CustomCase &c = GetParam();
    const auto step = c.step();
    strip.steps = {step};

    ASSERT_TRUE(performer.Pick(0));

    // One clear per performed step, before its images.
    EXPECT_EQ(viewer.clears, 1);
    const std::shared_ptr<cReportScreen> monitors[2] = {step->LeftMonitor(), step->RightMonitor()};
    const std::vector<Expected> *expected[2] = {&c.left, &c.right};
    int cells = 0;
    for (int screen = 0; screen < 2; ++screen) {
        SCOPED_TRACE(screen == 0 ? "left monitor" : "right monitor");
        EXPECT_EQ(viewer.screens[screen].columns, monitors[screen]->MultiColumns());
        EXPECT_EQ(viewer.screens[screen].rows, monitors[screen]->MultiRows());
        const auto &shown = viewer.screens[screen].images;
        ASSERT_EQ(shown.size(), expected[screen]->size()) << viewer.keys(screen).join(' ').toStdString();
        for (std::size_t k = 0; k < shown.size(); ++k) {
            const Expected &want = (*expected[screen])[k];
            EXPECT_EQ(shown[k].key, want.key) << "image " << k;
            ASSERT_TRUE(shown[k].viewPort) << "a cell's image comes with its zoom, flip and inversion";
            // The whole cell is compared, so zoom, flip and inversion must come through with the
            // image.
            EXPECT_EQ(*shown[k].viewPort, *monitors[screen]->ViewPorts()->Item(want.cell)) << "image " << k;
        }
        cells += monitors[screen]->ViewPorts()->Count();
    }
    // One lookup per cell over both monitors, including cells that find nothing; in the first case
    // that is 4 + 1 = 5.
    EXPECT_EQ(patients.lookUps, cells) << "the patient is looked up anew for every cell";
    EXPECT_EQ(strip.current, 0) << "a step that shows an image stays current";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CustomSteps,
    ::testing::Values(
        CustomCase{"EachExamCodeGoesToItsStudyDate",
                   [] {
                       // The left monitor asks for RCC under each exam code. With three dates, old
                       // and oldest both resolve to the third date, so cells 3 and 4 show the same
                       // image, each with its own settings.
                       return CustomStep("exams", 2, 2,
                                         {{"RCC", ExamCode::New, ZoomCode::ZoomX2, true, false},
                                          {"RCC", ExamCode::Previous, ZoomCode::FullResolution, false, true},
                                          {"RCC", ExamCode::Old},
                                          {"RCC", ExamCode::Oldest, 0, true, true}},
                                         1, 1, {{"LCC", ExamCode::New}});
                   },
                   {{K(kNew, "RCC"), 1}, {K(kPrevious, "RCC"), 2}, {K(kOld, "RCC"), 3}, {K(kOld, "RCC"), 4}},
                   {{K(kNew, "LCC"), 1}}},
        CustomCase{"AMissingImageLetsTheNextOneMoveUp",
                   [] {
                       // The previous exam has no LMLO, so left cell 1 finds nothing. The previous
                       // RMLO of cell 2 then takes the first screen position while keeping cell
                       // 2's settings.
                       return CustomStep("missing", 2, 1, {{"LMLO", ExamCode::Previous}, {"RMLO", ExamCode::Previous}},
                                         2, 1, {{"LMLO", ExamCode::New}, {"LMLO", ExamCode::Old}});
                   },
                   {{K(kPrevious, "RMLO"), 2}},
                   {{K(kNew, "LMLO"), 1}, {K(kOld, "LMLO"), 2}}},
        CustomCase{"AnExactViewWinsOverAnEarlierLongerOne",
                   [] {
                       return CustomStep("exact", 2, 1, {{"RML", ExamCode::New}, {"rcc", ExamCode::New}}, 1, 1,
                                         {{"RML", ExamCode::Old}});
                   },
                   // RMLO is newer than RML, so it comes first on the newest
                   // strip; the old exam has no RML and shows its RMLO. View
                   // names compare case-sensitively.
                   {{K(kNew, "RML"), 1}},
                   {{K(kOld, "RMLO"), 1}}},
        CustomCase{"ALongerViewOnlyWhenNoExactOneExists",
                   [] { return CustomStep("prefix", 1, 1, {{"RM", ExamCode::New}}, 1, 1, {{"LM", ExamCode::Old}}); },
                   {{K(kNew, "RMLO"), 1}},
                   {{K(kOld, "LMLO"), 1}}},
        CustomCase{"AnEmptyViewNameMatchesNothing",
                   [] {
                       // An empty name would prefix every view, yet it finds nothing. LCC from
                       // cell 2 moves up to position 1, and the right monitor stays empty.
                       return CustomStep("empty name", 2, 1, {{"", ExamCode::New}, {"LCC", ExamCode::New}}, 1, 1,
                                         {{"", ExamCode::Old}});
                   },
                   {{K(kNew, "LCC"), 2}},
                   {}}),
    [](const ::testing::TestParamInfo<CustomCase> &info) { return std::string(info.param.name); });

TEST_F(StepPerforming, AnExamThePatientDoesNotHaveShowsNothing)
{
    // With one date only the new exam exists: ComparisonDate gives nothing for previous and
    // oldest, so only cell 2's RCC shows, and the right monitor stays empty.
    auto single = std::make_shared<FakePatientView>();
    single->addDate(kNew, Views({"RCC", "LCC"}));
    patients.patient = single;
    strip.steps = {CustomStep("current / prior", 2, 1, {{"RCC", ExamCode::Previous}, {"RCC", ExamCode::New}}, 1, 1,
                              {{"LCC", ExamCode::Oldest}})};

    ASSERT_TRUE(performer.Pick(0));

    EXPECT_EQ(viewer.keys(0), QStringList{K(kNew, "RCC")});
    EXPECT_TRUE(viewer.keys(1).isEmpty());
}

// ------------------------------------------------------------------ two-column steps

struct TwoColumnCase {
    const char *name;
    qint32 type;
    std::vector<FakeImage> newest;
    QStringList protocolViews;   // views the chosen protocol's steps use
    QStringList shown;           // views expected on the left monitor, in order
    int rows;                    // of the left monitor's two columns
};

class TwoColumnSteps : public StepPerforming, public ::testing::WithParamInterface<TwoColumnCase>
{
};

TEST_P(TwoColumnSteps, ShowTheNewestExamOnTheLeftMonitorWithACellForEveryImage)
{
    const TwoColumnCase &c = GetParam();
    // The newest exam varies per case. The old exam holds all five views, so any image taken from
    // it by mistake would show up as a wrong key.
    auto patient = std::make_shared<FakePatientView>();
    patient->addDate(kNew, c.newest);
    patient->addDate(kOld, Views({"RCC", "LCC", "RMLO", "LMLO", "RML"}));
    patients.patient = patient;

    // The chosen protocol has one step whose right monitor lists protocolViews; other views leaves
    // out the newest views named there.
    auto chosen = std::make_shared<cProtocolSteps>();
    auto used = chosen->AddNew();
    for (const QString &view : c.protocolViews)
        used->RightMonitor()->ViewPorts()->AddNew()->SetViewName(view);
    strip.chosen = chosen;
    strip.steps = {GeneratedStep(c.type)};
    // The right monitor starts at two columns, so the test sees the step set it back to 1 by 1.
    viewer.screens[1].columns = 2;

    ASSERT_TRUE(performer.Pick(0));

    QStringList expected;
    for (const QString &view : c.shown)
        expected << K(kNew, view);
    EXPECT_EQ(viewer.keys(0), expected);
    for (const ShownImage &image : viewer.screens[0].images)
        EXPECT_FALSE(image.viewPort) << "no cell's zoom, flip or inversion applies";
    EXPECT_EQ(viewer.screens[0].columns, 2);
    EXPECT_EQ(viewer.screens[0].rows, c.rows);
    EXPECT_EQ(viewer.screens[1].columns, 1);
    EXPECT_EQ(viewer.screens[1].rows, 1);
    EXPECT_TRUE(viewer.keys(1).isEmpty());

    // The grids come before the images; the other-views step then turns the
    // left monitor to its first image, the all-new-views step leaves it.
    QStringList calls{QStringLiteral("ClearViewports"), QStringLiteral("SetGrid 0 2 %1").arg(c.rows),
                      QStringLiteral("SetGrid 1 1 1")};
    for (qsizetype k = 0; k < c.shown.size(); ++k)
        calls << QStringLiteral("ShowImage 0");
    // The other-views step asks for SetCurrentIndex even when it shows nothing, as the
    // leaving-nothing case expects.
    if (c.type == StepTypeCode::OtherViews)
        calls << QStringLiteral("SetCurrentIndex 0 1");
    EXPECT_EQ(viewer.calls, calls);
}

// All-new-views cases show the whole newest strip whatever the protocol lists. Other-views cases
// drop exact matches only, so NEWVIEWS and lowercase rcc exclude nothing, and RML, taken first,
// still comes last.
INSTANTIATE_TEST_SUITE_P(
    Cases, TwoColumnSteps,
    ::testing::Values(
        TwoColumnCase{"AllNewViewsOfOneImage", StepTypeCode::AllNewViews, Views({"RCC"}), {}, {"RCC"}, 1},
        TwoColumnCase{"AllNewViewsOfFourImages", StepTypeCode::AllNewViews, Views({"RCC", "LCC", "RMLO", "LMLO"}),
                      {"RCC", "LCC", "RMLO", "LMLO"},
                      {"LMLO", "RMLO", "LCC", "RCC"}, 2},
        TwoColumnCase{"AllNewViewsOfFiveImages", StepTypeCode::AllNewViews,
                      Views({"RML", "RCC", "LCC", "RMLO", "LMLO"}), {"RCC"},
                      {"LMLO", "RMLO", "LCC", "RCC", "RML"}, 3},
        TwoColumnCase{"OtherViewsLeavingOneImage", StepTypeCode::OtherViews,
                      Views({"RML", "RCC", "LCC", "RMLO", "LMLO"}), {"RCC", "LCC", "RMLO", "LMLO"}, {"RML"}, 1},
        // The protocol's RML does not exclude RMLO: views compare exactly.
        TwoColumnCase{"OtherViewsLeavingFourImages", StepTypeCode::OtherViews,
                      Views({"RML", "RCC", "LCC", "RMLO", "LMLO"}), {"RML"}, {"LMLO", "RMLO", "LCC", "RCC"}, 2},
        TwoColumnCase{"OtherViewsLeavingFiveImages", StepTypeCode::OtherViews,
                      Views({"RML", "RCC", "LCC", "RMLO", "LMLO"}), {"NEWVIEWS", "rcc"},
                      {"LMLO", "RMLO", "LCC", "RCC", "RML"}, 3},
        TwoColumnCase{"OtherViewsLeavingNothing", StepTypeCode::OtherViews, Views({"RCC", "LCC"}),
                      {"RCC", "LCC"}, {}, 1}),
    [](const ::testing::TestParamInfo<TwoColumnCase> &info) { return std::string(info.param.name); });

TEST_F(StepPerforming, TwoColumnGridsHaveARowForEveryTwoImagesAndAtLeastOne)
{
    // The image count halved and rounded up, but at least one: 0 and 1 give 1, 3 gives 2, 9 gives
    // 5.
    const int rows[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 5};
    for (int n = 0; n <= 9; ++n)
        EXPECT_EQ(StepPerformer::TwoColumnRows(n), rows[n]) << n << " images";
}

TEST_F(StepPerforming, OtherViewsWithoutAChosenProtocolIsLoggedAndShowsNothing)
{
    // No chosen protocol is set, so asking the strip for it throws. The error is logged under
    // ProtForm PerformStep, yet Pick still reports true after clearing once.
    strip.steps = {GeneratedStep(StepTypeCode::OtherViews)};

    ASSERT_TRUE(performer.Pick(0));

    EXPECT_EQ(viewer.clears, 1);
    EXPECT_TRUE(viewer.keys(0).isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("ProtForm PerformStep")));
}

// ------------------------------------------------------------------ moving over empty steps

class EmptySteps : public StepPerforming
{
protected:
    void SetUp() override
    {
        StepPerforming::SetUp();
        // An empty chosen protocol lets the other-views step run without throwing and exclude no
        // view.
        strip.chosen = std::make_shared<cProtocolSteps>();
    }
    static std::shared_ptr<cProtocolStep> CC()
    {
        return CustomStep("CC", 1, 1, {{"RCC", ExamCode::New}}, 1, 1, {{"LCC", ExamCode::New}});
    }
    static std::shared_ptr<cProtocolStep> MLO()
    {
        return CustomStep("MLO", 1, 1, {{"RMLO", ExamCode::New}}, 1, 1, {{"LMLO", ExamCode::New}});
    }
    // Nothing of it exists for the patient: LMLO of the previous exam.
    static std::shared_ptr<cProtocolStep> Nothing()
    {
        // The previous exam has no LMLO and the newest has no XCCL, so both monitors stay empty.
        return CustomStep("nothing", 1, 1, {{"LMLO", ExamCode::Previous}}, 1, 1, {{"XCCL", ExamCode::New}});
    }
    static std::shared_ptr<cProtocolStep> Captures()
    {
        // A screen-captures step with no cells; with this fake patient it shows nothing either.
        return CustomStep("captures", 1, 1, {}, 1, 1, {}, StepTypeCode::AllScreenCaptures);
    }
};

TEST_F(EmptySteps, AStepShowingNothingHandsOnToTheNextOne)
{
    strip.steps = {CC(), Nothing(), MLO(), GeneratedStep(StepTypeCode::OtherViews)};
    strip.current = 0;

    // From step 0, next marks the empty step 1 and hands on to step 2, the first that shows
    // images.
    ASSERT_TRUE(performer.Next());

    EXPECT_EQ(strip.marks, (std::vector<int>{1, 2}));
    EXPECT_EQ(strip.current, 2);
    EXPECT_EQ(viewer.keys(0), QStringList{K(kNew, "RMLO")});
    EXPECT_EQ(viewer.keys(1), QStringList{K(kNew, "LMLO")});
}

TEST_F(EmptySteps, GoingBackPassesOverAnEmptyStepBackwards)
{
    strip.steps = {CC(), Nothing(), MLO(), GeneratedStep(StepTypeCode::OtherViews)};
    strip.current = 2;

    // Back from step 2, the walk passes over the empty step 1 and lands on step 0.
    ASSERT_TRUE(performer.Previous());

    EXPECT_EQ(strip.marks, (std::vector<int>{1, 0}));
    EXPECT_EQ(viewer.keys(0), QStringList{K(kNew, "RCC")});
    EXPECT_EQ(viewer.keys(1), QStringList{K(kNew, "LCC")});
}

TEST_F(EmptySteps, GoingBackWithNothingBeforeReturnsToTheStepItCameFrom)
{
    strip.steps = {Nothing(), Captures(), MLO(), GeneratedStep(StepTypeCode::OtherViews)};
    strip.current = 2;

    // Steps 1 and 0 both show nothing, and there is none before 0, so the walk returns to step 2,
    // where it began: marks 1, 0, 2.
    ASSERT_TRUE(performer.Previous());

    EXPECT_EQ(strip.marks, (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(viewer.keys(0), QStringList{K(kNew, "RMLO")});
}

TEST_F(EmptySteps, EmptyStepsCascadeUpToTheOtherViewsStep)
{
    strip.steps = {Nothing(), Captures(), Nothing(), GeneratedStep(StepTypeCode::OtherViews)};

    // Each step of the walk clears the screens, four in all. Other views finally shows the newest
    // exam's five images, because the empty chosen protocol excludes none.
    ASSERT_TRUE(performer.Pick(0));

    EXPECT_EQ(strip.marks, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(viewer.clears, 4);
    EXPECT_EQ(viewer.keys(0).size(), 5) << "the other-views step shows the newest exam's unused views";
}

TEST_F(EmptySteps, AWalkOverStepsThatAllShowNothingEnds)
{
    strip.steps = {Nothing(), Captures(), Nothing()};
    strip.current = 2;

    EXPECT_TRUE(performer.Previous());
    EXPECT_EQ(strip.marks, (std::vector<int>{1, 0, 2})) << "back, then forward from where it began";

    strip.marks.clear();
    // Picking step 0 walks forward to the last step and ends there, and Performing is false
    // afterwards.
    EXPECT_TRUE(performer.Pick(0));
    EXPECT_EQ(strip.marks, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(performer.Performing());
}

TEST_F(EmptySteps, AFailedStepDoesNotHandOn)
{
    strip.steps = {Nothing(), CC()};
    // Without a patient, the lookup throws; the error is logged and the walk stops on step 0
    // instead of handing on to CC.
    patients.patient.reset();   // the patient bar names no open patient

    ASSERT_TRUE(performer.Pick(0));

    EXPECT_EQ(strip.marks, (std::vector<int>{0}));
    EXPECT_EQ(viewer.clears, 1) << "the screens are cleared before the patient is looked up";
    EXPECT_TRUE(logText().contains(QStringLiteral("ProtForm PerformStep")));
}

TEST_F(EmptySteps, AnAbsentStepIsLoggedAndDoesNotHandOn)
{
    // A null step is logged and, like a failed one, is not treated as empty.
    strip.steps = {nullptr, CC()};

    ASSERT_TRUE(performer.Pick(0));

    EXPECT_EQ(strip.marks, (std::vector<int>{0}));
    EXPECT_TRUE(viewer.keys(0).isEmpty());
    EXPECT_TRUE(logText().contains(QStringLiteral("ProtForm PerformStep")));
}

// ------------------------------------------------------------------ picking

TEST_F(EmptySteps, NothingHappensWithoutAnOpenPatientOrOutsideTheStrip)
{
    strip.steps = {CC(), MLO()};
    strip.current = 1;
    patients.open = false;
    EXPECT_FALSE(performer.Pick(0));
    EXPECT_FALSE(performer.Previous());

    patients.open = true;
    EXPECT_FALSE(performer.Next()) << "next on the last step";
    EXPECT_FALSE(performer.Pick(-1));
    EXPECT_FALSE(performer.Pick(2));
    strip.current = 0;
    EXPECT_FALSE(performer.Previous()) << "previous on the first step";

    // None of the refused calls marks a step or clears a screen.
    EXPECT_TRUE(strip.marks.empty());
    EXPECT_EQ(viewer.clears, 0);
}

TEST_F(EmptySteps, AClickWhileAStepIsShownStartsNoOtherStep)
{
    strip.steps = {CustomStep("four", 2, 1, {{"RCC", ExamCode::New}, {"LCC", ExamCode::New}}, 2, 1,
                              {{"RMLO", ExamCode::New}, {"LMLO", ExamCode::New}}),
                   MLO(), GeneratedStep(StepTypeCode::OtherViews)};
    std::vector<bool> acted;
    int yields = 0;
    // The yield runs before each cell. Meanwhile the performer is still busy, so the Pick returns
    // false and the direct PerformStep call adds nothing.
    performer.SetYield([&] {
        ++yields;
        // The reader clicks another thumbnail meanwhile.
        acted.push_back(performer.Pick(2));
        performer.PerformStep(strip.steps[1]);
    });

    ASSERT_TRUE(performer.Pick(0));

    // Four cells, two per monitor, give four yields.
    EXPECT_EQ(yields, 4) << "one yield before each cell";
    EXPECT_EQ(acted, std::vector<bool>(4, false));
    EXPECT_EQ(strip.marks, (std::vector<int>{0}));
    EXPECT_EQ(viewer.clears, 1);
    EXPECT_EQ(viewer.keys(0), (QStringList{K(kNew, "RCC"), K(kNew, "LCC")}));
    EXPECT_EQ(viewer.keys(1), (QStringList{K(kNew, "RMLO"), K(kNew, "LMLO")}));

    performer.SetYield({});
    // With the yield removed and the step over, picking step 2 works and marks it.
    EXPECT_TRUE(performer.Pick(2)) << "once the step is over, clicks act again";
    EXPECT_EQ(strip.current, 2);
}

// Presses of next and previous made while steps are shown, as the steps
// yield before their cells: which presses come at which yield.
struct PressBurstCase {
    const char *name;
    int start;                                // the step shown first
    std::map<int, std::vector<bool>> presses; // yield number -> presses, true for next
    std::vector<int> marks;                   // the steps marked, in order
};

class PressBursts : public EmptySteps, public ::testing::WithParamInterface<PressBurstCase>
{
};

// Each CC or MLO step has two cells and so two yields. In NextNextPrevious, next at yield 1 and
// next, previous at yield 2 all wait while step 0 is shown, then apply in order: marks 0, 1, 2, 1.
TEST_P(PressBursts, AreAppliedInOrderAfterTheStepBeingShown)
{
    const PressBurstCase &c = GetParam();
    strip.steps = {CC(), MLO(), CC(), MLO(), CC(), GeneratedStep(StepTypeCode::OtherViews)};
    std::map<int, std::vector<bool>> presses = c.presses;
    int yields = 0;
    performer.SetYield([&] {
        // Yield numbers count from 1 across every step of the burst; a number missing from the map
        // presses nothing.
        for (const bool next : presses[++yields])
            EXPECT_TRUE(next ? performer.Next() : performer.Previous()) << "a press waits for the step";
    });
    std::vector<bool> busy;
    performer.SetBusyHandler([&](bool on) { busy.push_back(on); });

    ASSERT_TRUE(performer.Pick(c.start));

    EXPECT_EQ(strip.marks, c.marks);
    EXPECT_EQ(strip.current, c.marks.back());
    // One busy on and one off bracket the first step and every queued press applied after it.
    EXPECT_EQ(busy, (std::vector<bool>{true, false})) << "one busy time for the step and the presses after it";
    EXPECT_FALSE(performer.Performing());
}

// In PressesDuringWaitingSteps, next at yield 1 moves to step 2; its first cell is yield 3, whose
// next leads to step 3; its first cell is yield 5, whose previous returns to step 2. In
// PastTheLastStep, the two further nexts find no step and the previous returns to 4.
INSTANTIATE_TEST_SUITE_P(
    Cases, PressBursts,
    ::testing::Values(
        PressBurstCase{"ThreeNexts", 0, {{1, {true, true, true}}}, {0, 1, 2, 3}},
        PressBurstCase{"NextNextPrevious", 0, {{1, {true}}, {2, {true, false}}}, {0, 1, 2, 1}},
        // A press made while a waiting one is applied joins the end of the line.
        PressBurstCase{"PressesDuringWaitingSteps", 1, {{1, {true}}, {3, {true}}, {5, {false}}}, {1, 2, 3, 2}},
        // Presses beyond either end do nothing; the others still apply.
        PressBurstCase{"PastTheLastStep", 4, {{1, {true, true, true, false}}}, {4, 5, 4}},
        PressBurstCase{"PastTheFirstStep", 1, {{1, {false, false, true}}}, {1, 0, 1}}),
    [](const ::testing::TestParamInfo<PressBurstCase> &info) { return std::string(info.param.name); });

TEST_F(EmptySteps, AnotherPatientDropsThePressesThatWait)
{
    strip.steps = {CC(), MLO(), CC(), GeneratedStep(StepTypeCode::OtherViews)};
    bool pressed = false;
    performer.SetYield([&] {
        // The exchange lets only the first yield press; its two queued nexts are then dropped, so
        // only step 0 is marked.
        if (std::exchange(pressed, true))
            return;
        performer.Next();
        performer.Next();
        performer.DropWaitingPresses();
    });

    ASSERT_TRUE(performer.Pick(0));

    EXPECT_EQ(strip.marks, (std::vector<int>{0}));
}

TEST_F(EmptySteps, TheBusyStateCoversTheWholeWalk)
{
    strip.steps = {Nothing(), CC()};
    std::vector<bool> busy;
    performer.SetBusyHandler([&](bool on) { busy.push_back(on); });

    ASSERT_TRUE(performer.Pick(0));

    // The walk through the empty step 0 to CC is one busy time, and CC ends as the current step.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_EQ(strip.current, 1);
}

} // namespace

// ------------------------------------------------------------------ images ahead

// What the reader will see, step by step from the one after the current one
// (then round to the steps before it), found by performing each in turn on a
// viewer of its own; each image once.
QStringList ShownStepByStep(const FakeStrip &model, const FakePatients &patients)
{
    // The steps and chosen protocol go into a fresh strip and patient list, so the model's strip
    // stays untouched.
    FakeStrip strip;
    strip.steps = model.steps;
    strip.chosen = model.chosen;
    FakePatients open;
    open.patient = patients.patient;
    QStringList seen;
    const int count = static_cast<int>(strip.steps.size());
    for (int k = 0; k < count; ++k) {
        FakeViewer viewer;
        StepPerformer performer{strip, viewer, open};
        // The k-th step after the current one, wrapping round: with current -1 and five steps the
        // order is 0 to 4; with current 2 it is 3, 4, 0, 1, 2.
        strip.current = (model.current + 1 + k) % count;
        performer.PerformStep(strip.steps[static_cast<std::size_t>(strip.current)]);
        // An empty step hands on and moves the marker, so its run is skipped; the step it hands to
        // is performed in its own turn.
        if (strip.current != (model.current + 1 + k) % count)
            continue;   // it showed nothing and handed on
        for (int screen = 0; screen < 2; ++screen)
            for (const QString &key : viewer.keys(screen))
                if (!seen.contains(key))
                    seen << key;
    }
    return seen;
}

TEST_F(EmptySteps, TheImagesAheadAreThoseOfTheComingStepsInTheOrderTheyShowThem)
{
    // The CC views of the newest and previous exams, then the MLO views,
    // then a step that finds nothing, all new views and the other views.
    const auto priors = CustomStep("priors CC", 2, 1, {{"RCC", ExamCode::New}, {"RCC", ExamCode::Previous}}, 2, 1,
                                   {{"LCC", ExamCode::New}, {"LCC", ExamCode::Previous}});
    const auto mlo = CustomStep("priors MLO", 2, 1, {{"RMLO", ExamCode::New}, {"RMLO", ExamCode::Previous}}, 2, 1,
                                {{"LMLO", ExamCode::New}, {"LMLO", ExamCode::Previous}});
    strip.steps = {priors, mlo, Nothing(), GeneratedStep(StepTypeCode::AllNewViews),
                   GeneratedStep(StepTypeCode::OtherViews)};
    // The chosen protocol holds both prior steps, so other views leaves out RCC, LCC, RMLO and
    // LMLO and keeps only RML.
    strip.chosen->AddNew(priors);
    strip.chosen->AddNew(mlo);

    const struct
    {
        int current;
        QStringList first;   // what the next step shows, cell by cell
    } cases[] = {
        {-1, {K(kNew, "RCC"), K(kPrevious, "RCC"), K(kNew, "LCC"), K(kPrevious, "LCC")}},
        {0, {K(kNew, "RMLO"), K(kPrevious, "RMLO"), K(kNew, "LMLO")}},
        // All new views, newest image first, then round to the first step.
        {2, {K(kNew, "LMLO"), K(kNew, "RMLO"), K(kNew, "LCC"), K(kNew, "RCC"), K(kNew, "RML"), K(kPrevious, "RCC")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.current);
        strip.current = c.current;
        strip.marks.clear();
        // With current 2, the next step is all new views: the newest strip's five images. Other
        // views then adds nothing new, and the walk wraps to step 0 for the previous RCC.
        const QStringList ahead = performer.ImagesAhead();
        EXPECT_EQ(ahead.mid(0, c.first.size()).join(' ').toStdString(), c.first.join(' ').toStdString());
        EXPECT_EQ(ahead.join(' ').toStdString(), ShownStepByStep(strip, patients).join(' ').toStdString());
        // Eight names: the newest exam's five and the previous exam's three; no step asks for the
        // old exam.
        EXPECT_EQ(ahead.size(), 8) << "each of the patient's images once";
        // Nothing is shown or marked to find them.
        EXPECT_TRUE(viewer.calls.isEmpty());
        EXPECT_TRUE(strip.marks.empty());
        EXPECT_EQ(strip.current, c.current);
    }
}

TEST_F(EmptySteps, NoImagesAheadWithoutAPatientOrSteps)
{
    strip.steps = {CC(), MLO()};
    patients.patient.reset();
    // With no patient the result is an empty list rather than the error the lookup throws; with no
    // steps there is nothing ahead either.
    EXPECT_TRUE(performer.ImagesAhead().isEmpty());
    patients.patient = ScreeningPatient();
    strip.steps.clear();
    EXPECT_TRUE(performer.ImagesAhead().isEmpty());
}
