// The protocol bar on the offscreen platform: the list of the user's
// protocols, the strip of thumbnails with its other-views step, the marker,
// scrolling, and picking steps (the viewer and the patient are stand-ins).

#include "StepFakes.h"
#include "TestIcons.h"

#include <ProtForm.h>
#include <StepContainer.h>
#include <StepControl.h>
#include <StepCell.h>
#include <ReadableColour.h>

#include <AppState.h>
#include <ShownPatientNotice.h>
#include <DicomUtils.h>
#include <cProtocolItems.h>
#include <cUser.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>
#include <QTest>

namespace {

// These are the fake patient's two exam dates: the newest holds RCC and XCCL, and the previous one
// holds LCC.
const QDate kNew(2024, 5, 7), kPrevious(2023, 5, 2);

// A protocol of `steps` custom steps; step k shows RCC of the newest exam on
// the left and LCC of the previous one on the right, and is named "S<k>".
std::shared_ptr<cProtocolItem> MakeProtocol(cProtocolItems &protocols, const QString &name, int steps,
                                            bool isDefault)
{
    // Marking a protocol as default makes it the one the bar loads when it opens.
    auto protocol = protocols.Add(name, isDefault);
    for (int k = 1; k <= steps; ++k) {
        auto step = CustomStep(QStringLiteral("S%1").arg(k), 1, 1, {{"RCC", ExamCode::New}}, 1, 1,
                               {{"LCC", ExamCode::Previous}});
        // Each step gets its own instance UID, so step 2 gets "1.9.2".
        step->SetInstanceUID(QStringLiteral("1.9.%1").arg(k));
        protocol->Steps()->AddNew(step);
    }
    // The protocol is returned so that tests can rename, break or keep it after the bar is built.
    return protocol;
}

} // namespace

// QtTest runs initTestCase once, then each remaining private slot as a test between init and
// cleanup.
class ProtFormTest : public QObject
{
    Q_OBJECT

private slots:
    // The icon folder must be ready before any bar draws the other-views pictures that the tests
    // compare against its colours.
    void initTestCase() { QVERIFY(m_icons.ok()); }
    void init();
    void cleanup();

    void theListHoldsTheProtocolsAndTheDefaultIsLoaded();
    void withoutADefaultNothingIsChosenAndNextDoesNothing();
    void thumbnailsRunInRowsOfFiveAndReloadsReuseThem();
    void aProtocolWithoutStepsStillHasItsOtherViewsStep();
    void clickingAThumbnailMarksAndPerformsItsStep();
    void nothingHappensWithoutAnOpenPatient();
    void choosingAProtocolReloadsTheStripOnlyWhenItChanges();
    void theManagersCloseReloadsTheChosenProtocol();
    void theManagersCloseRefillsTheListAndKeepsTheShownProtocol();
    void theWheelScrollsTheStripByAHundredTwips();
    void clicksDuringAStepAreDroppedAndNextAndPreviousFollowIt();
    void anotherPatientLeavesNoStepCurrent();
    void theWheelGoesOnFromWhereTheScrollBarWasDragged();
    void aStepThatCannotBeDrawnStillLoadsAndPerforms();
    void theBarOutlivesADeletionAskedForDuringAStep();
    void stepNamesStandOutFromTheStrip();

private:
    std::unique_ptr<ProtForm> makeBar(QWidget *host = nullptr);

    TestIconFolder m_icons;
    std::shared_ptr<cProtocolItems> m_protocols;
    // These point into fakes that the bar owns, so they are valid only while the last bar from
    // makeBar lives.
    FakeViewer *m_viewer = nullptr;
    FakePatients *m_patients = nullptr;
};

void ProtFormTest::init()
{
    // A fresh user per test keeps protocols from leaking between tests; m_protocols is that user's
    // list, which the bar reads.
    gCurrentUser = std::make_shared<cUser>();
    m_protocols = gCurrentUser->Protocols();
}

void ProtFormTest::cleanup()
{
    // Dropping the user after each test pairs with init, so the next test starts with no
    // protocols.
    gCurrentUser.reset();
}

// Builds the fakes, keeps raw pointers to them, then moves their ownership into the bar. The
// patient's newest exam has RCC at 9:00 and XCCL at 9:05, and the previous exam has LCC.
std::unique_ptr<ProtForm> ProtFormTest::makeBar(QWidget *host)
{
    auto viewer = std::make_unique<FakeViewer>();
    auto patients = std::make_unique<FakePatients>();
    m_viewer = viewer.get();
    m_patients = patients.get();
    auto patient = std::make_shared<FakePatientView>();
    patient->addDate(kNew, {{QStringLiteral("RCC"), QTime(9, 0)}, {QStringLiteral("XCCL"), QTime(9, 5)}});
    patient->addDate(kPrevious, {{QStringLiteral("LCC"), QTime(9, 0)}});
    patients->patient = patient;
    auto bar = std::make_unique<ProtForm>(host, std::move(viewer), std::move(patients));
    // The bar is shown so that the visibility checks on its thumbnails hold.
    bar->show();
    return bar;
}

void ProtFormTest::theListHoldsTheProtocolsAndTheDefaultIsLoaded()
{
    MakeProtocol(*m_protocols, QStringLiteral("ONE"), 1, false);
    MakeProtocol(*m_protocols, QStringLiteral("TWO"), 3, true);
    MakeProtocol(*m_protocols, QStringLiteral("THREE"), 2, false);
    const auto bar = makeBar();

    QComboBox *list = bar->cboCurProt();
    // Entries follow protocol order, and each entry's data is the protocol's 1-based position; TWO
    // is default, so index 1 and tag "2".
    QCOMPARE(list->count(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(list->itemText(i), m_protocols->Item(i + 1)->ProtocolName());
        QCOMPARE(list->itemData(i).toInt(), i + 1);
    }
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(bar->ProtocolTag(), QStringLiteral("2"));

    // Three steps of TWO plus the Other Views thumbnail make four containers.
    QCOMPARE(bar->StepContainerCount(), 4);
    const QStringList names = {"S1", "S2", "S3", "Other Views"};
    for (int k = 0; k < 4; ++k) {
        QVERIFY(bar->StepContainer1(k)->isVisible());
        QCOMPARE(bar->StepContainer1(k)->ContainerName(), names[k]);
    }
    // A container holds the protocol's own step object, as the pointer comparison checks.
    QCOMPARE(bar->StepContainer1(1)->StepItem(), m_protocols->Item(2)->Steps()->Item(2));
    // The other-views thumbnail shows the library picture of code 999 on both halves.
    const auto otherViews = bar->StepContainer1(3)->StepItem();
    QCOMPARE(otherViews->StepType(), StepTypeCode::OtherViews);
    QCOMPARE(m_protocols->Item(2)->Steps()->Count(), 3);   // never added to the protocol
    for (int half = 0; half < 2; ++half)
        QVERIFY(IsPlain(bar->StepContainer1(3)->StepControls(half)->Cell(0)->Picture(),
                        TestIconFolder::IconColour(ViewCode::Capture)));
    // Loading a protocol performs nothing: no step is current and the marker is hidden.
    QCOMPARE(bar->CurrentStep(), -1);
    QVERIFY(bar->shpMarker()->isHidden());
    QCOMPARE(bar->btn_ProtManager()->text(), QStringLiteral("Manager"));
}

void ProtFormTest::withoutADefaultNothingIsChosenAndNextDoesNothing()
{
    MakeProtocol(*m_protocols, QStringLiteral("ONE"), 2, false);
    const auto bar = makeBar();

    QCOMPARE(bar->cboCurProt()->count(), 1);
    // With no default, nothing is chosen, the tag reads "-1" and the strip's first container is
    // hidden.
    QCOMPARE(bar->cboCurProt()->currentIndex(), -1);
    QCOMPARE(bar->ProtocolTag(), QStringLiteral("-1"));
    QVERIFY(bar->StepContainer1(0)->isHidden());

    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QTest::mouseClick(bar->btnPrevious(), Qt::LeftButton);
    bar->StepContainer1_Click(0);
    // clears counts viewer clears, so 0 means that no step was performed.
    QCOMPARE(m_viewer->clears, 0);
    QVERIFY(bar->shpMarker()->isHidden());
}

void ProtFormTest::thumbnailsRunInRowsOfFiveAndReloadsReuseThem()
{
    MakeProtocol(*m_protocols, QStringLiteral("SIX"), 6, true);
    MakeProtocol(*m_protocols, QStringLiteral("TWO"), 2, false);
    const auto bar = makeBar();

    QCOMPARE(bar->StepContainerCount(), 7);
    // In twips, the first thumbnail sits at (90, 45) and is 1905 by 1590, and each next one is 100
    // twips further right.
    const QRect first = bar->StepContainerTwips(0);
    QCOMPARE(first, QRect(90, 45, 1905, 1590));
    QCOMPARE(bar->StepContainerTwips(1), QRect(90 + 1905 + 100, 45, 1905, 1590));
    // The fifth starts at 90 + 4 * 2005 = 8110 twips.
    QCOMPARE(bar->StepContainerTwips(4).left(), 90 + 4 * (1905 + 100));
    // The sixth starts a second row under the first, 100 twips below.
    QCOMPARE(bar->StepContainerTwips(5), QRect(90, 45 + 1590 + 100, 1905, 1590));
    QCOMPARE(bar->StepContainerTwips(6), QRect(90 + 1905 + 100, 45 + 1590 + 100, 1905, 1590));
    // In pixels of 15 twips: 90/15 = 6, (45 + 1690)/15 ≈ 115.7 rounds to 116, 1905/15 = 127 and
    // 1590/15 = 106.
    QCOMPARE(bar->StepContainer1(5)->geometry(), QRect(6, 116, 127, 106));
    // Two rows with one gap: 45 + 3180 + 100 = 3325 twips.
    QCOMPARE(bar->ScrollHeightTwips(), 45 + 2 * 1590 + 100);

    StepContainer *kept = bar->StepContainer1(1);
    // Switching to TWO shrinks the strip to its two steps plus Other Views.
    bar->cboCurProt()->setCurrentIndex(1);
    QCOMPARE(bar->StepContainerCount(), 3);
    // thumbnails there are get reused
    QCOMPARE(bar->StepContainer1(1), kept);
    QCOMPARE(bar->StepContainer1(2)->ContainerName(), QStringLiteral("Other Views"));
    QCOMPARE(bar->StepContainerTwips(2), QRect(90 + 2 * (1905 + 100), 45, 1905, 1590));
    // A single row gives a scroll height of 0 here, unlike the two rows above.
    QCOMPARE(bar->ScrollHeightTwips(), 0);
}

void ProtFormTest::aProtocolWithoutStepsStillHasItsOtherViewsStep()
{
    MakeProtocol(*m_protocols, QStringLiteral("THREE"), 3, true);
    MakeProtocol(*m_protocols, QStringLiteral("EMPTY"), 0, false);
    const auto bar = makeBar();

    // Index 1 is EMPTY, the second protocol, so the tag becomes "2".
    bar->cboCurProt()->setCurrentIndex(1);

    QCOMPARE(bar->ProtocolTag(), QStringLiteral("2"));
    QCOMPARE(bar->StepContainerCount(), 1);
    QVERIFY(bar->StepContainer1(0)->isVisible());
    QCOMPARE(bar->StepContainer1(0)->ContainerName(), QStringLiteral("Other Views"));

    // The protocol uses no view, so the other-views step shows the whole newest exam.
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 0);
    // The expected order puts XCCL, taken at 9:05, before RCC, taken at 9:00.
    QCOMPARE(m_viewer->keys(0),
             (QStringList{FakePatientView::Key(kNew, "XCCL"), FakePatientView::Key(kNew, "RCC")}));
    QCOMPARE(m_viewer->screens[0].rows, 1);

    // And back to a protocol with steps.
    bar->cboCurProt()->setCurrentIndex(0);
    // Returning to THREE rebuilds its three steps ahead of Other Views.
    QCOMPARE(bar->StepContainerCount(), 4);
    QCOMPARE(bar->StepContainer1(0)->ContainerName(), QStringLiteral("S1"));
    QCOMPARE(bar->StepContainer1(3)->ContainerName(), QStringLiteral("Other Views"));
}

void ProtFormTest::clickingAThumbnailMarksAndPerformsItsStep()
{
    MakeProtocol(*m_protocols, QStringLiteral("THREE"), 3, true);
    const auto bar = makeBar();
    // The click below needs the window exposed so that it lands on a shown label.
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));

    StepContainer *second = bar->StepContainer1(1);
    // A click on the name label counts as a click on the thumbnail.
    QTest::mouseClick(second->lblStepName(), Qt::LeftButton);

    QCOMPARE(bar->CurrentStep(), 1);
    QVERIFY(bar->shpMarker()->isVisible());
    // The marker frames the thumbnail 2 pixels beyond it on every side.
    QCOMPARE(bar->shpMarker()->geometry(), second->geometry().adjusted(-2, -2, 2, 2));
    // Monitor 0 gets the newest exam's RCC and monitor 1 the previous exam's LCC, as MakeProtocol
    // lays each step out.
    QCOMPARE(m_viewer->keys(0), QStringList{FakePatientView::Key(kNew, "RCC")});
    QCOMPARE(m_viewer->keys(1), QStringList{FakePatientView::Key(kPrevious, "LCC")});

    // Next walks 1 to 2 to 3, and 3 is the Other Views step.
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 2);
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 3);
    // the view no step uses
    QCOMPARE(m_viewer->keys(0), QStringList{FakePatientView::Key(kNew, "XCCL")});
    const int clears = m_viewer->clears;
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 3);
    // next on the other-views step does nothing
    QCOMPARE(m_viewer->clears, clears);
    // Previous steps back from Other Views to the last protocol step.
    QTest::mouseClick(bar->btnPrevious(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 2);
}

void ProtFormTest::nothingHappensWithoutAnOpenPatient()
{
    MakeProtocol(*m_protocols, QStringLiteral("THREE"), 3, true);
    const auto bar = makeBar();
    // The patient is closed only after the bar has loaded, so loading happens but performing is
    // refused.
    m_patients->open = false;

    QTest::mouseClick(bar->StepContainer1(1)->lblStepName(), Qt::LeftButton);
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);

    QCOMPARE(bar->CurrentStep(), -1);
    QVERIFY(bar->shpMarker()->isHidden());
    QCOMPARE(m_viewer->clears, 0);
}

void ProtFormTest::choosingAProtocolReloadsTheStripOnlyWhenItChanges()
{
    MakeProtocol(*m_protocols, QStringLiteral("ONE"), 1, true);
    MakeProtocol(*m_protocols, QStringLiteral("TWO"), 2, false);
    const auto bar = makeBar();
    bar->StepContainer1_Click(0);
    QCOMPARE(bar->CurrentStep(), 0);

    // Emitting the signal for the entry already shown must not reload, so step 0 and its marker
    // stay.
    emit bar->cboCurProt()->currentIndexChanged(0);   // the entry already shown
    QCOMPARE(bar->CurrentStep(), 0);
    QVERIFY(bar->shpMarker()->isVisible());

    // A real change reloads: two steps plus Other Views, with no step current.
    bar->cboCurProt()->setCurrentIndex(1);
    QCOMPARE(bar->ProtocolTag(), QStringLiteral("2"));
    QCOMPARE(bar->StepContainerCount(), 3);
    QCOMPARE(bar->CurrentStep(), -1);
    QVERIFY(bar->shpMarker()->isHidden());
}

void ProtFormTest::theManagersCloseReloadsTheChosenProtocol()
{
    MakeProtocol(*m_protocols, QStringLiteral("ONE"), 2, true);
    const auto bar = makeBar();
    // Step 1 is performed, then a step is added to the protocol without the bar knowing.
    bar->StepContainer1_Click(1);
    const auto added = CustomStep(QStringLiteral("ADDED"), 1, 1, {{"RCC", ExamCode::New}}, 1, 1, {});
    added->SetInstanceUID(QStringLiteral("1.9.99"));
    m_protocols->Item(1)->Steps()->AddNew(added);

    // Reloading picks up ADDED after S1 and S2 and drops the current step.
    bar->UpdateProtocolView();

    QCOMPARE(bar->StepContainerCount(), 4);
    QCOMPARE(bar->StepContainer1(2)->ContainerName(), QStringLiteral("ADDED"));
    QCOMPARE(bar->CurrentStep(), -1);
    QVERIFY(bar->shpMarker()->isHidden());
    // the images on the monitors stay
    QCOMPARE(m_viewer->keys(0).size(), 1);
    // With no current step, next starts from step 0.
    bar->btnNext_Click();
    // next then performs the first step
    QCOMPARE(bar->CurrentStep(), 0);
}

void ProtFormTest::theManagersCloseRefillsTheListAndKeepsTheShownProtocol()
{
    const auto one = MakeProtocol(*m_protocols, QStringLiteral("ONE"), 1, true);
    const auto two = MakeProtocol(*m_protocols, QStringLiteral("TWO"), 2, false);
    const auto three = MakeProtocol(*m_protocols, QStringLiteral("THREE"), 3, false);
    const auto bar = makeBar();
    QComboBox *list = bar->cboCurProt();
    // THREE is chosen at index 2, and it has three steps plus Other Views.
    list->setCurrentIndex(2);
    QCOMPARE(bar->StepContainerCount(), 4);

    // In the manager: ONE deleted, TWO renamed, a new protocol added.
    m_protocols->Remove(1);
    two->SetProtocolName(QStringLiteral("TWO B"));
    MakeProtocol(*m_protocols, QStringLiteral("FOUR"), 4, false);
    bar->UpdateProtocolView();

    QCOMPARE(list->count(), 3);
    const QStringList names = {"TWO B", "THREE", "FOUR"};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(list->itemText(i), names[i]);
        QCOMPARE(list->itemData(i).toInt(), i + 1);
    }
    // THREE is still shown, under its new position.
    QCOMPARE(list->currentIndex(), 1);
    QCOMPARE(bar->ProtocolTag(), QStringLiteral("2"));
    QCOMPARE(bar->StepContainerCount(), 4);
    QCOMPARE(bar->StepContainer1(2)->ContainerName(), QStringLiteral("S3"));
    QCOMPARE(bar->CurrentStep(), -1);

    // The shown protocol is gone: the default one is chosen, else none.
    m_protocols->Remove(2);
    m_protocols->Item(2)->SetIsDefault(true);
    bar->UpdateProtocolView();
    QCOMPARE(list->currentText(), QStringLiteral("FOUR"));
    // FOUR's four steps plus Other Views make five.
    QCOMPARE(bar->StepContainerCount(), 5);
    // Removing FOUR leaves only TWO B, which is not default, so nothing is chosen.
    m_protocols->Remove(2);
    bar->UpdateProtocolView();
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentIndex(), -1);
    QCOMPARE(bar->ProtocolTag(), QStringLiteral("-1"));
    QVERIFY(bar->StepContainer1(0)->isHidden());
    bar->btnNext_Click();
    QCOMPARE(bar->CurrentStep(), -1);
    // one and three are otherwise unused.
    Q_UNUSED(one);
    Q_UNUSED(three);
}

void ProtFormTest::theWheelScrollsTheStripByAHundredTwips()
{
    MakeProtocol(*m_protocols, QStringLiteral("TWELVE"), 12, true);
    const auto bar = makeBar();
    // Twelve steps make rows of 5, 5 and 2: 45 + 4770 + 200 = 5015 twips.
    const int height = 45 + 3 * 1590 + 2 * 100;
    QCOMPARE(bar->ScrollHeightTwips(), height);

    // Any negative delta scrolls down one step of 100 twips, whatever its size: -1 and -32768 both
    // move by 100.
    bar->rz_Prot_MouseWheel(-1);
    QCOMPARE(bar->ScrollTopTwips(), 100);
    bar->rz_Prot_MouseWheel(-32768);
    QCOMPARE(bar->ScrollTopTwips(), 200);
    // A positive delta scrolls back up by the same step.
    bar->rz_Prot_MouseWheel(120);
    QCOMPARE(bar->ScrollTopTwips(), 100);

    QWheelEvent down(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    // A real wheel event on the viewport takes the same path and moves the top from 100 to 200.
    QCoreApplication::sendEvent(bar->rz_Prot()->viewport(), &down);
    QCOMPARE(bar->ScrollTopTwips(), 200);
    // The scroll bar counts pixels of 15 twips: 200/15 ≈ 13.3 rounds to 13.
    QCOMPARE(bar->rz_Prot()->verticalScrollBar()->value(), qRound(200 / 15.0));

    // One hundred steps down would be 10000 twips; the top stops at 5015 - 1815 = 3200.
    for (int k = 0; k < 100; ++k)
        bar->rz_Prot_MouseWheel(-1);
    // no further than the last thumbnail
    QCOMPARE(bar->ScrollTopTwips(), height - 1815);
    // Scrolling up stops at 0.
    for (int k = 0; k < 100; ++k)
        bar->rz_Prot_MouseWheel(1);
    QCOMPARE(bar->ScrollTopTwips(), 0);
}

void ProtFormTest::clicksDuringAStepAreDroppedAndNextAndPreviousFollowIt()
{
    MakeProtocol(*m_protocols, QStringLiteral("FOUR"), 4, true);
    MakeProtocol(*m_protocols, QStringLiteral("TWO"), 2, false);
    const auto bar = makeBar();
    QVERIFY(QTest::qWaitForWindowExposed(bar.get()));
    QWindow *window = bar->windowHandle();
    QVERIFY(window);
    // The points are in the bar's window coordinates, so the clicks through the QWindow go through
    // the window system while the others go straight to the buttons.
    const QPoint nextInWindow = bar->btnNext()->mapTo(bar.get(), bar->btnNext()->rect().center());
    const QPoint previousInWindow = bar->btnPrevious()->mapTo(bar.get(), bar->btnPrevious()->rect().center());
    int shown = 0;
    // onShow runs each time the viewer shows an image, and only the first time fires the burst.
    m_viewer->onShow = [&] {
        if (++shown != 1)
            return;
        // While the first image is shown the reader presses next three times
        // and previous once (as the window system and as the buttons get
        // them), clicks another thumbnail and turns the list.
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, nextInWindow);
        QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
        QTest::mouseClick(bar->StepContainer1(3)->lblStepName(), Qt::LeftButton);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, nextInWindow);
        QTest::keyClick(bar->cboCurProt(), Qt::Key_Down);
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, previousInWindow);
    };

    // Of the burst, only the four next and previous presses count, each taking effect once the
    // running step is done: 0, 1, 2, 3, then back to 2. With step 0 that makes five clears. The
    // thumbnail click and the list key are dropped.
    QTest::mouseClick(bar->StepContainer1(0)->lblStepName(), Qt::LeftButton);

    QCOMPARE(bar->CurrentStep(), 2);
    QCOMPARE(m_viewer->clears, 5);
    QCOMPARE(bar->cboCurProt()->currentIndex(), 0);
    QVERIFY(!bar->Performing());
    // No override cursor is left once the steps are over.
    QVERIFY(!QApplication::overrideCursor());

    // Once the steps are over, clicks act again.
    m_viewer->onShow = {};
    QTest::mouseClick(bar->StepContainer1(3)->lblStepName(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 3);
}

void ProtFormTest::anotherPatientLeavesNoStepCurrent()
{
    MakeProtocol(*m_protocols, QStringLiteral("THREE"), 3, true);
    const auto bar = makeBar();
    // Two nexts from no step make 0, then 1.
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 1);

    // Announcing another patient drops the current step and hides the marker without clearing the
    // viewer.
    ShownPatientNotice::Announce();

    QCOMPARE(bar->CurrentStep(), -1);
    QVERIFY(bar->shpMarker()->isHidden());
    const int clears = m_viewer->clears;
    QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 0);
    // Next starts again at step 0 and clears the viewer once.
    QCOMPARE(m_viewer->clears, clears + 1);
}

void ProtFormTest::theWheelGoesOnFromWhereTheScrollBarWasDragged()
{
    MakeProtocol(*m_protocols, QStringLiteral("TWELVE"), 12, true);
    const auto bar = makeBar();
    QScrollBar *scrollBar = bar->rz_Prot()->verticalScrollBar();
    // The slider must reach 40 pixels for the checks below.
    QVERIFY(scrollBar->maximum() >= 40);

    scrollBar->setSliderPosition(40);   // as a drag of the slider leaves it
    // 40 pixels of 15 twips give a top of 600 twips.
    QCOMPARE(bar->ScrollTopTwips(), 600);

    bar->rz_Prot_MouseWheel(-120);
    // The wheel goes on from 600 to 700, and the scroll bar follows: 700/15 ≈ 46.7 rounds to 47.
    QCOMPARE(bar->ScrollTopTwips(), 700);
    QCOMPARE(scrollBar->value(), qRound(700 / 15.0));

    // The wheel over the scroll bar moves the strip by the same step.
    QWheelEvent up(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    // The scroll bar's own wheel event moves back up 100 twips, to 600, and the slider returns to
    // 40.
    QCoreApplication::sendEvent(scrollBar, &up);
    QCOMPARE(bar->ScrollTopTwips(), 600);
    QCOMPARE(scrollBar->value(), 40);
}

void ProtFormTest::aStepThatCannotBeDrawnStillLoadsAndPerforms()
{
    MakeProtocol(*m_protocols, QStringLiteral("ONE"), 1, true);
    const auto broken = MakeProtocol(*m_protocols, QStringLiteral("BROKEN"), 3, false);
    // The first step's left cell names a cell its thumbnail does not have.
    broken->Steps()->Item(1)->LeftMonitor()->ViewPorts()->Item(1)->SetID(7);
    const auto bar = makeBar();
    // A step of ONE is performed first, so the switch below has a marker to hide.
    bar->StepContainer1_Click(0);
    QVERIFY(bar->shpMarker()->isVisible());

    bar->cboCurProt()->setCurrentIndex(1);

    QCOMPARE(bar->StepContainerCount(), 4);
    const QStringList names = {"S1", "S2", "S3", "Other Views"};
    for (int k = 0; k < 4; ++k) {
        QVERIFY(bar->StepContainer1(k)->isVisible());
        QCOMPARE(bar->StepContainer1(k)->ContainerName(), names[k]);
        QCOMPARE(bar->StepContainer1(k)->StepItem(),
                 k < 3 ? broken->Steps()->Item(k + 1) : bar->StepContainer1(k)->StepItem());
    }
    QCOMPARE(bar->CurrentStep(), -1);
    QVERIFY(bar->shpMarker()->isHidden());
    // Next walks 0 to 3, through the broken S1 as well.
    for (int k = 0; k < 4; ++k) {
        QTest::mouseClick(bar->btnNext(), Qt::LeftButton);
        QCOMPARE(bar->CurrentStep(), k);
    }
    QTest::mouseClick(bar->btnPrevious(), Qt::LeftButton);
    QTest::mouseClick(bar->btnPrevious(), Qt::LeftButton);
    QTest::mouseClick(bar->btnPrevious(), Qt::LeftButton);
    QCOMPARE(bar->CurrentStep(), 0);
    // Three previous presses lead back to S1, which still shows the newest RCC.
    QCOMPARE(m_viewer->keys(0), QStringList{FakePatientView::Key(kNew, "RCC")});
}

void ProtFormTest::theBarOutlivesADeletionAskedForDuringAStep()
{
    MakeProtocol(*m_protocols, QStringLiteral("ONE"), 1, true);
    // The bar is released from the unique_ptr; the QPointer turns null once the bar is deleted.
    QPointer<ProtForm> bar = makeBar().release();
    // During the step, the viewer asks for the bar's deletion and flushes deferred deletions at
    // once.
    m_viewer->onShow = [&] {
        bar->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };

    bar->StepContainer1_Click(0);

    // The bar is still alive after the step, despite the flush.
    QVERIFY(bar);
    // The step went on to its last cell.
    QCOMPARE(m_viewer->keys(1).size(), 1);
    // A flush once the step has ended deletes it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!bar);
}

void ProtFormTest::stepNamesStandOutFromTheStrip()
{
    MakeProtocol(*m_protocols, QStringLiteral("TWO"), 2, true);
    // The viewer hosts the bar on black; elsewhere a window has the
    // platform's colours.
    for (const QColor &hostColour : {QColor(Qt::black), QColor()}) {
        QWidget host;
        if (hostColour.isValid()) {
            QPalette colours = host.palette();
            colours.setColor(QPalette::Window, hostColour);
            host.setPalette(colours);
        }
        host.resize(900, 250);
        const auto bar = makeBar(&host);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The strip's content widget is found by its object name, and its window colour is what
        // names are drawn on.
        auto *content = bar->findChild<QWidget *>(QStringLiteral("rz_ProtContent"));
        QVERIFY(content);
        const QColor strip = content->palette().color(QPalette::Window);
        for (int k = 0; k <= 2; ++k) {
            StepContainer *element = bar->StepContainer1(k);
            QVERIFY(element && element->isVisible());
            QLabel *name = element->lblStepName();
            QCOMPARE(name->text(), k < 2 ? QStringLiteral("S%1").arg(k + 1) : QStringLiteral("Other Views"));
            const QColor text = name->palette().color(name->foregroundRole());
            // The label's text colour must reach a contrast ratio of 4.5 against the strip.
            QVERIFY2(ContrastRatio(text, strip) >= 4.5,
                     qPrintable(QStringLiteral("%1 on %2").arg(text.name(), strip.name())));
            // Each thumbnail's background matches the strip.
            QCOMPARE(element->BackColor(), strip);
            // As drawn: the name's letters stand out from the strip.
            const QImage drawn = element->grab(name->geometry()).toImage();
            int letterPixels = 0;
            for (int y = 0; y < drawn.height(); ++y)
                for (int x = 0; x < drawn.width(); ++x)
                    if (ContrastRatio(drawn.pixelColor(x, y), strip) >= 3)
                        ++letterPixels;
            QVERIFY2(letterPixels >= 20, qPrintable(QStringLiteral("step %1 on %2: %3 letter pixels")
                                                        .arg(k).arg(strip.name()).arg(letterPixels)));
        }
    }
}

// QTEST_MAIN creates the application and runs the slots. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(ProtFormTest)
#include "ProtFormTest.moc"
