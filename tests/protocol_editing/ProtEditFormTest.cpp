// The protocol editor on the offscreen platform: opening new and existing
// protocols, the add-step wizard's three step types, duplicating and
// deleting steps, the cell settings of each monitor, library icons dropped
// on cells, and OK and Cancel against the user's protocol list.

#include "EditingSupport.h"
#include "TestIcons.h"

#include <AddStepWizard.h>
#include <EditorStepStrip.h>
#include <LibraryViewForm.h>
#include <ProtEditForm.h>
#include <StepCell.h>
#include <StepCellSettings.h>
#include <StepContainer.h>
#include <StepControl.h>

#include <AppState.h>
#include <DicomUtils.h>
#include <cProtocolItems.h>
#include <cUser.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>

namespace {

// A custom step whose monitors have these grids; cell k of a monitor shows
// view code k.
std::shared_ptr<cProtocolStep> GridStep(const QString &name, qint16 leftColumns, qint16 leftRows, int leftCells,
                                        qint16 rightColumns, qint16 rightRows, int rightCells)
{
    // Builds a custom step that is in no list yet, with a fresh instance UID. Each monitor gets
    // the given grid and exactly `cells` ports, appended in order. The count is not checked
    // against columns times rows, so a file's odd grids can be copied. For example,
    // GridStep("PAIR", 2, 1, 2, 2, 2, 4) gives a left 2x1 monitor with ports of view codes 0 and
    // 1, and a right 2x2 monitor with codes 0 to 3.
    auto step = std::make_shared<cProtocolStep>();
    step->SetStepName(name);
    step->SetInstanceUID(NewInstanceUID());
    // The grid is set before any port is added. Ports are appended after whatever the monitor
    // already holds, so this lambda assumes a freshly made step.
    const auto fill = [](cReportScreen &monitor, qint16 columns, qint16 rows, int cells) {
        monitor.SetMultiColumns(columns);
        monitor.SetMultiRows(rows);
        for (int k = 0; k < cells; ++k) {
            // The port list is read 1-based through Item(), while the picture index written here
            // starts at 0. Port Item(k + 1) therefore shows view code k.
            auto port = monitor.ViewPorts()->AddNew();
            port->SetPictureIndex(static_cast<qint16>(k));
            // GetViewCode needs InitViewCodes to have run, which initTestCase does once before any
            // test.
            port->SetViewName(GetViewCode(k));
        }
    };
    // Left and right are filled independently, so the two sides may have different grids and cell
    // counts.
    fill(*step->LeftMonitor(), leftColumns, leftRows, leftCells);
    fill(*step->RightMonitor(), rightColumns, rightRows, rightCells);
    return step;
}

std::shared_ptr<cProtocolItem> AddProtocol(cProtocolItems &list, const QString &name, int steps)
{
    // Steps are named S1, S2 and so on. Each is 1x1 on both sides with one cell of view code 0.
    // Passing steps = 0 leaves a protocol with no steps, as the test of empty protocols needs.
    // Tests that want a default protocol call SetIsDefault afterwards.
    auto protocol = list.Add(name, false);
    for (int k = 1; k <= steps; ++k)
        protocol->Steps()->AddNew(GridStep(QStringLiteral("S%1").arg(k), 1, 1, 1, 1, 1, 1));
    return protocol;
}

} // namespace

// Every test starts from the state that init builds: a new user with an empty protocol list, a new
// recording message service and a shown editor. cleanup tears this down, so no test sees another's
// protocols or messages.
class ProtEditFormTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void aNewProtocolOpensWithOneEmptyCustomStep();
    void modifyWorksOnACopyAndCancelLeavesTheListAsItWas();
    void theWizardAddsStepsOfItsThreeTypes();
    void theStepNameBoxRenamesTheStepAndMayNotBeLeftEmpty();
    void duplicateCopiesTheSelectedStep();
    void layoutButtonsChangeTheCellsOfTheSelectedStep();
    void sameSettingsReachEveryCellOfTheMonitor();
    void aLibraryIconDroppedOnACellSetsItsView();
    void showingAStepWritesNothingToIt();
    void greyedDetailsShowTheirOwnStep();
    void deletingAStepPacksTheStripByTheAddingRule();
    void okIsRefusedForANameAnotherProtocolHas();
    void aProtocolWithoutStepsOpensEmptyAndTakesNewOnes();
    void typedProtocolNamesAreUpperCase();
    void longNamesShowFromTheirStart();

private:
    // The cell-settings panel of the editor. Both sides' layout buttons, per-cell controls and
    // cell views are reached through it by (side, cell) indices, with side 0 the left monitor.
    StepCellSettings *details() const { return m_editor->frmDetails(); }
    // The text of the whole user list. Tests take it before editing and compare it afterwards to
    // prove that Cancel or a refused OK wrote nothing back.
    QString userDump() const { return ProtocolDump(*m_protocols); }

    // Holds the icon files the library views are drawn from. ok() is checked once, before any test
    // runs.
    TestIconFolder m_icons;
    // Not owning: the service itself is handed to SetMessageService, and this pointer only reads
    // its record and queues wizard answers.
    EditingMessages *m_messages = nullptr;
    // Shares the current user's list, so protocols added here are the ones the editor checks names
    // against and writes into on OK.
    std::shared_ptr<cProtocolItems> m_protocols;
    std::unique_ptr<ProtEditForm> m_editor;
};

// Runs once for the whole class. Both the icon folder and the view codes must be ready before any
// library icon is dragged or GridStep names a view.
void ProtEditFormTest::initTestCase()
{
    QVERIFY(m_icons.ok());
    InitViewCodes();
}

// Order matters here. The user is created first so that m_protocols points at its list. The
// message service is installed before the editor is built, so the editor's boxes and wizard go
// through it. The editor is shown so that the isHidden and isVisible checks mean something.
void ProtEditFormTest::init()
{
    gCurrentUser = std::make_shared<cUser>();
    m_protocols = gCurrentUser->Protocols();
    auto messages = std::make_unique<EditingMessages>();
    // The raw pointer is taken before ownership moves into SetMessageService, because the
    // unique_ptr is empty after the move.
    m_messages = messages.get();
    SetMessageService(std::move(messages));
    m_editor = std::make_unique<ProtEditForm>();
    m_editor->show();
}

// The editor is destroyed first, while the user and its list still exist.
void ProtEditFormTest::cleanup()
{
    m_editor.reset();
    gCurrentUser.reset();
}

// A null protocol with index -1 opens a new protocol that is in no list.
void ProtEditFormTest::aNewProtocolOpensWithOneEmptyCustomStep()
{
    m_editor->LoadProtocolConfiguration(nullptr, -1);

    QCOMPARE(m_editor->txtProtocolName()->text(), QStringLiteral("NEW"));
    QVERIFY(!m_editor->txtProtocolName()->isReadOnly());
    const auto protocol = m_editor->EditedProtocol();
    QVERIFY(protocol);
    QVERIFY(!protocol->IsDefault());
    QCOMPARE(protocol->Steps()->Count(), 1);
    const auto step = protocol->Steps()->Item(1);
    QCOMPARE(step->StepName(), QStringLiteral("NEW"));
    QCOMPARE(step->StepType(), StepTypeCode::Custom);
    QVERIFY(!step->InstanceUID().isEmpty());
    for (const auto &monitor : {step->LeftMonitor(), step->RightMonitor()}) {
        QCOMPARE(monitor->MultiColumns(), 1);
        QCOMPARE(monitor->MultiRows(), 1);
        QCOMPARE(monitor->ViewPorts()->Count(), 1);
        // A default-made port stands for a cell that holds no view. The only port of each side
        // must equal it.
        cViewPort empty;
        QVERIFY(*monitor->ViewPorts()->Item(1) == empty);
    }

    // Element 0 is selected: framed, its name in the box, its cells shown.
    QCOMPARE(m_editor->CurrentStepIndex(), 0);
    QCOMPARE(m_editor->CurrentStep(), step);
    QVERIFY(m_editor->Strip().Marker()->isVisible());
    QCOMPARE(m_editor->StepContainer1(0)->ContainerName(), QStringLiteral("NEW"));
    QCOMPARE(m_editor->txtStepName()->text(), QStringLiteral("NEW"));
    QVERIFY(details()->btn_mm(0, 0)->isChecked());
    QVERIFY(!details()->btn_mm(0, 1)->isChecked());
    QVERIFY(details()->cboExam(0, 0)->isEnabled());
    QVERIFY(!details()->cboExam(0, 1)->isEnabled());
    // A cell that holds no view is drawn empty, in the details and in the strip.
    QVERIFY(details()->sc(0)->Cell(0)->Picture().IsEmpty());
    QVERIFY(details()->sc(0)->Cell(0)->Tag().isEmpty());
    QVERIFY(m_editor->StepContainer1(0)->StepControls(0)->Cell(0)->Picture().IsEmpty());
    // Until OK is pressed, a new protocol stays out of the user's list.
    QVERIFY(m_protocols->Count() == 0);
}

void ProtEditFormTest::modifyWorksOnACopyAndCancelLeavesTheListAsItWas()
{
    // STANDARD is Item(1) and the default. OTHER is Item(2), with one step.
    const auto standard = AddProtocol(*m_protocols, QStringLiteral("STANDARD"), 2);
    standard->SetIsDefault(true);
    AddProtocol(*m_protocols, QStringLiteral("OTHER"), 1);
    const QString before = userDump();

    // The second argument is the protocol's 1-based place in the list, matching Item(1).
    m_editor->LoadProtocolConfiguration(standard, 1);
    QVERIFY(m_editor->txtProtocolName()->isReadOnly());
    const auto copy = m_editor->EditedProtocol();
    QVERIFY(copy != standard);
    QCOMPARE(copy->ProtocolName(), QStringLiteral("STANDARD"));
    QVERIFY(copy->IsDefault());
    QCOMPARE(copy->Steps()->Count(), 2);
    // The copy's steps get new instance UIDs instead of sharing the originals'.
    QVERIFY(copy->Steps()->Item(1)->InstanceUID() != standard->Steps()->Item(1)->InstanceUID());
    QCOMPARE(m_editor->StepContainer1(1)->ContainerName(), QStringLiteral("S2"));

    // Changes reach the copy only, and Cancel drops them.
    details()->btn_mm(0, 2)->click();
    m_editor->txtStepName()->setText(QStringLiteral("CHANGED"));
    m_messages->answerWizard({0});
    m_editor->btnAdd()->click();
    QCOMPARE(copy->Steps()->Count(), 3);
    // Cancel also closes the editor, ends the edit and clears the name box.
    m_editor->btnCancel()->click();
    QCOMPARE(userDump(), before);
    QVERIFY(!m_editor->IsEditing());
    QVERIFY(m_editor->isHidden());
    QVERIFY(m_editor->txtProtocolName()->text().isEmpty());

    // The name box was read-only for STANDARD but is editable for OTHER, so each load sets this
    // state again. The strip shows OTHER's one step, with nothing left from the two-step protocol.
    m_editor->LoadProtocolConfiguration(m_protocols->Item(2), 2);
    QVERIFY(!m_editor->txtProtocolName()->isReadOnly());
    QCOMPARE(m_editor->Strip().ShownCount(), 1);
}

void ProtEditFormTest::theWizardAddsStepsOfItsThreeTypes()
{
    m_editor->LoadProtocolConfiguration(nullptr, -1);
    const auto steps = m_editor->EditedProtocol()->Steps();
    AddStepWizard *wizard = m_editor->Wizard();
    // Before the wizard has ever been answered, button 0 (a custom step) is preselected.
    QVERIFY(wizard->rbStepType(0)->isChecked());   // the first showing offers a custom step

    // Each row is fed to the wizard in turn, and its expectations are checked against the protocol
    // afterwards. Cancel and window close add nothing, so their rows repeat the counts and the
    // last step of the row before them. Traced: answers 2, 0, cancel, close and 1 take the step
    // count from 1 to 2, 3, 3, 3 and 4.
    const struct {
        int answer;
        int steps;            // steps of the protocol afterwards
        int type;             // of the last step
        const char *name;
        qint16 picture;       // of its left cell, -1: no cell
        const char *viewName;
    } cases[] = {
        {2, 2, StepTypeCode::AllNewViews, "ALL NEW VIEWS", 998, "NEWVIEWS"},
        {0, 3, StepTypeCode::Custom, "NEW", 0, ""},
        {EditingMessages::kCancel, 3, StepTypeCode::Custom, "NEW", 0, ""},
        {EditingMessages::kCloseWindow, 3, StepTypeCode::Custom, "NEW", 0, ""},
        {1, 4, StepTypeCode::AllScreenCaptures, "", -1, ""},
    };
    for (const auto &c : cases) {
        // Names the failing row when QVERIFY2 reports.
        const QByteArray what = QByteArray("answer ") + QByteArray::number(c.answer);
        m_messages->answerWizard({c.answer});
        m_editor->btnAdd()->click();
        QVERIFY2(wizard->isHidden(), what);
        // Cancel and window close both leave -1 in gAddStepResult; a chosen type leaves its button
        // index.
        QCOMPARE(gAddStepResult, qint16(c.answer < 0 ? -1 : c.answer));
        QCOMPARE(steps->Count(), c.steps);
        // Item is 1-based, so Item(Count()) is the last step.
        const auto step = steps->Item(steps->Count());
        QCOMPARE(step->StepType(), c.type);
        QCOMPARE(step->StepName(), QString::fromLatin1(c.name));
        // A screen-capture step has no ports on either side. The other types have one port per
        // side.
        if (c.picture < 0) {
            QCOMPARE(step->LeftMonitor()->ViewPorts()->Count(), 0);
            QCOMPARE(step->RightMonitor()->ViewPorts()->Count(), 0);
        } else {
            for (const auto &monitor : {step->LeftMonitor(), step->RightMonitor()}) {
                QCOMPARE(monitor->ViewPorts()->Count(), 1);
                QCOMPARE(monitor->ViewPorts()->Item(1)->PictureIndex(), c.picture);
                QCOMPARE(monitor->ViewPorts()->Item(1)->ViewName(), QString::fromLatin1(c.viewName));
            }
        }
        // The new step is selected; an all-new-views step cannot be changed.
        QCOMPARE(m_editor->CurrentStep(), step);
        QCOMPARE(m_editor->StepContainer1(m_editor->CurrentStepIndex())->ContainerName(), QString::fromLatin1(c.name));
        // The panel is disabled only after an all-new-views step was added.
        QCOMPARE(details()->isEnabled(), c.type != StepTypeCode::AllNewViews);
    }
    // The wizard offers the last choice again.
    QVERIFY(wizard->rbStepType(1)->isChecked());

    // The screen-capture step came without a name: no other step is added
    // before it has one.
    const int shown = m_messages->wizardShown;
    m_editor->btnAdd()->click();
    QCOMPARE(m_messages->wizardShown, shown);
    QCOMPARE(m_messages->shown.back().text, QStringLiteral("Please enter a valid step name!"));
    m_editor->txtStepName()->setText(QStringLiteral("CAPTURES"));
    m_messages->answerWizard({0});
    m_editor->btnAdd()->click();
    // The renamed capture step is Item(4), and the step the wizard just added is Item(5).
    QCOMPARE(steps->Count(), 5);
    QCOMPARE(steps->Item(4)->StepName(), QStringLiteral("CAPTURES"));
}

void ProtEditFormTest::theStepNameBoxRenamesTheStepAndMayNotBeLeftEmpty()
{
    const auto protocol = AddProtocol(*m_protocols, QStringLiteral("P"), 2);
    m_editor->LoadProtocolConfiguration(protocol, 1);
    const auto first = m_editor->CurrentStep();
    // Each text change is written into the selected step at once and shown on its strip element.
    m_editor->txtStepName()->setText(QStringLiteral("CC"));
    QCOMPARE(first->StepName(), QStringLiteral("CC"));
    QCOMPARE(m_editor->StepContainer1(0)->ContainerName(), QStringLiteral("CC"));

    m_editor->txtStepName()->clear();
    // With the name box empty, a click on another step is refused. The selection stays on element
    // 0 and exactly one information box is recorded.
    m_editor->StepContainer1_Click(1);
    QCOMPARE(m_editor->CurrentStepIndex(), 0);
    QCOMPARE(m_messages->shown.size(), std::size_t(1));
    QCOMPARE(m_messages->shown.front().text, QStringLiteral("Please enter a valid step name!"));
    QCOMPARE(m_messages->shown.front().icon, MessageIcon::Information);
    QCOMPARE(m_messages->shown.front().title, QStringLiteral("Pellinor"));

    m_editor->txtStepName()->setText(QStringLiteral("MLO"));
    // Once the box holds a name, the same click moves the selection, and the box then shows the
    // newly selected step's name.
    m_editor->StepContainer1_Click(1);
    QCOMPARE(m_editor->CurrentStepIndex(), 1);
    QCOMPARE(m_editor->txtStepName()->text(), QStringLiteral("S2"));
}

void ProtEditFormTest::duplicateCopiesTheSelectedStep()
{
    const auto protocol = m_protocols->Add(QStringLiteral("P"), false);
    // One step with a 2x1 left side of 2 cells and a 2x2 right side of 4 cells, so the copy's
    // grids and cell counts can be told apart from the defaults.
    protocol->Steps()->AddNew(GridStep(QStringLiteral("PAIR"), 2, 1, 2, 2, 2, 4));
    m_editor->LoadProtocolConfiguration(protocol, 1);
    const auto original = m_editor->CurrentStep();

    m_editor->btnDuplicate()->click();
    const auto steps = m_editor->EditedProtocol()->Steps();
    QCOMPARE(steps->Count(), 2);
    // The copy is appended after the original, keeping its name but not its instance UID.
    const auto copy = steps->Item(2);
    QCOMPARE(copy->StepName(), QStringLiteral("PAIR"));
    QVERIFY(copy->InstanceUID() != original->InstanceUID());
    QCOMPARE(copy->RightMonitor()->ViewPorts()->Count(), 4);
    QCOMPARE(m_editor->StepContainer1(1)->ContainerName(), QStringLiteral("PAIR"));
    // StepControls(1) is the right monitor of strip element 1. Its 2 columns come from the copied
    // 2x2 right grid.
    QCOMPARE(m_editor->StepContainer1(1)->StepControls(1)->MultiColumns(), 2);
    // The selection stays on the step that was copied.
    QCOMPARE(m_editor->CurrentStepIndex(), 0);
    QCOMPARE(m_editor->CurrentStep(), original);
}

void ProtEditFormTest::layoutButtonsChangeTheCellsOfTheSelectedStep()
{
    m_editor->LoadProtocolConfiguration(nullptr, -1);
    const auto step = m_editor->CurrentStep();
    const auto left = step->LeftMonitor();
    // The left monitor's thumbnail in strip element 0, checked to follow each layout change in the
    // details.
    StepControl *thumbnail = m_editor->StepContainer1(0)->StepControls(0);

    // Button 2 of side 0 gives a 2x2 grid. Four ports are made, with IDs 0 to 3, and every cell's
    // controls are enabled.
    details()->btn_mm(0, 2)->click();
    QCOMPARE(left->MultiColumns(), 2);
    QCOMPARE(left->MultiRows(), 2);
    QCOMPARE(left->ViewPorts()->Count(), 4);
    for (int i = 1; i <= 4; ++i)
        QCOMPARE(left->ViewPorts()->Item(i)->ID(), i - 1);
    QVERIFY(details()->btn_mm(0, 2)->isChecked());
    QVERIFY(!details()->btn_mm(0, 0)->isChecked());
    for (int cell = 0; cell < 4; ++cell) {
        QVERIFY(details()->cboExam(0, cell)->isEnabled());
        QVERIFY(details()->btnVerticalFlip(0, cell)->isEnabled());
    }
    QCOMPARE(details()->sc(0)->MultiColumns(), 2);
    QCOMPARE(thumbnail->MultiColumns(), 2);
    QCOMPARE(thumbnail->MultiRows(), 2);
    QVERIFY(thumbnail->IsCellShown(3));
    for (int cell = 0; cell < 4; ++cell) {
        QVERIFY(thumbnail->Cell(cell)->Picture().IsEmpty());
        QVERIFY(details()->sc(0)->Cell(cell)->Picture().IsEmpty());
    }
    // The right monitor is another one.
    QCOMPARE(step->RightMonitor()->ViewPorts()->Count(), 1);
    QVERIFY(details()->btn_mm(1, 0)->isChecked());

    // The checked button changes nothing.
    const auto third = left->ViewPorts()->Item(3);
    details()->btn_mm(0, 2)->click();
    QCOMPARE(left->ViewPorts()->Item(3), third);

    // Previous is set on cell 0, then the grid shrinks to 2 cells and then to 1. The first port
    // keeps its exam, so shrinking drops ports from the end. Controls of cells beyond the grid are
    // disabled.
    details()->cboExam(0, 0)->setCurrentIndex(ExamCode::Previous);
    details()->btn_mm(0, 1)->click();
    QCOMPARE(left->ViewPorts()->Count(), 2);
    QVERIFY(!details()->cboExam(0, 2)->isEnabled());
    details()->btn_mm(0, 0)->click();
    QCOMPARE(left->ViewPorts()->Count(), 1);
    QCOMPARE(left->ViewPorts()->Item(1)->Exam(), ExamCode::Previous);
    QVERIFY(!details()->cboExam(0, 1)->isEnabled());
    QVERIFY(!thumbnail->IsCellShown(1));
}

void ProtEditFormTest::sameSettingsReachEveryCellOfTheMonitor()
{
    m_editor->LoadProtocolConfiguration(nullptr, -1);
    const auto left = m_editor->CurrentStep()->LeftMonitor();
    // Button 1 gives two cells side by side, so the monitor has ports Item(1) and Item(2).
    details()->btn_mm(0, 1)->click();

    // One cell alone.
    details()->btnVerticalFlip(0, 1)->click();
    QVERIFY(left->ViewPorts()->Item(2)->FlipState());
    QVERIFY(!left->ViewPorts()->Item(1)->FlipState());
    QVERIFY(details()->btnVerticalFlip(0, 1)->isChecked());
    details()->cboZoom(0, 1)->setCurrentIndex(ZoomCode::FullResolution);
    QCOMPARE(left->ViewPorts()->Item(2)->Zoom(), ZoomCode::FullResolution);
    QCOMPARE(left->ViewPorts()->Item(1)->Zoom(), ZoomCode::StretchToFit);

    // Every cell of the monitor.
    details()->chkSameSettings()->setChecked(true);
    details()->btnInverseVideo(0, 1)->click();
    for (int i = 1; i <= 2; ++i)
        QVERIFY(left->ViewPorts()->Item(i)->InverseVideo());
    for (int cell = 0; cell < 4; ++cell)
        QVERIFY(details()->btnInverseVideo(0, cell)->isChecked());
    details()->cboExam(0, 0)->setCurrentIndex(ExamCode::Oldest);
    for (int i = 1; i <= 2; ++i)
        QCOMPARE(left->ViewPorts()->Item(i)->Exam(), ExamCode::Oldest);
    for (int cell = 0; cell < 4; ++cell)
        QCOMPARE(details()->cboExam(0, cell)->currentIndex(), int(ExamCode::Oldest));
    // The right monitor keeps its settings.
    const auto right = m_editor->CurrentStep()->RightMonitor()->ViewPorts()->Item(1);
    QVERIFY(!right->InverseVideo());
    QCOMPARE(right->Exam(), ExamCode::New);
    details()->chkSameSettings()->setChecked(false);
}

void ProtEditFormTest::aLibraryIconDroppedOnACellSetsItsView()
{
    m_editor->LoadProtocolConfiguration(nullptr, -1);
    const auto left = m_editor->CurrentStep()->LeftMonitor();
    details()->btn_mm(0, 1)->click();
    // These settings go on cell 1 before the drop, to show that a drop sets only the view and
    // keeps the rest of the port.
    details()->cboExam(0, 1)->setCurrentIndex(ExamCode::Old);
    details()->btnInverseVideo(0, 1)->click();
    StepControl *view = details()->sc(0);
    // The left edge of cell 1 in the cell view's own units, one of the two cells side by side.
    QCOMPARE(view->CellRect(1).left, 2565);

    // Cell 1 of the two side by side (340 x 296 pixels).
    QVERIFY(DropView(view, 3, QPoint(250, 150)));
    const auto port = left->ViewPorts()->Item(2);
    QCOMPARE(port->PictureIndex(), qint16(3));
    QCOMPARE(port->ViewName(), QStringLiteral("LMLO"));
    QCOMPARE(port->Exam(), ExamCode::Old);
    QVERIFY(port->InverseVideo());
    // The cell's tag is the picture index and the view name, joined by ';'.
    QCOMPARE(view->Cell(1)->Tag(), QStringLiteral("3;LMLO"));
    QVERIFY(IsPlain(view->Cell(1)->Picture(), TestIconFolder::IconColour(3)));
    // The strip thumbnail repaints with the same icon as the details view.
    QVERIFY(IsPlain(m_editor->StepContainer1(0)->StepControls(0)->Cell(1)->Picture(), TestIconFolder::IconColour(3)));

    // Below every cell, or a payload that is no library icon: nothing changes.
    const QString before = ProtocolText(*m_editor->EditedProtocol());
    // Its return value is not checked, because only the unchanged protocol text matters for a
    // point at y 290.
    DropView(view, 5, QPoint(100, 290));
    // The drop uses library data under another MIME type, and the view must refuse it.
    QVERIFY(!DropView(view, 5, QPoint(60, 150), QStringLiteral("text/plain")));
    QCOMPARE(ProtocolText(*m_editor->EditedProtocol()), before);

    // A special view hands over its name.
    LibraryViews().ClickSpecial(1);
    QVERIFY(DropView(view, 0, QPoint(60, 150)));
    QCOMPARE(left->ViewPorts()->Item(1)->ViewName(), QStringLiteral("RCCS"));
    LibraryViews().ClickSpecial(1);

    // The right monitor's view is the right monitor's drop target.
    QVERIFY(DropView(details()->sc(1), 1, QPoint(100, 100)));
    QCOMPARE(m_editor->CurrentStep()->RightMonitor()->ViewPorts()->Item(1)->ViewName(), QStringLiteral("LCC"));
}

// An all-new-views step cannot be changed: its details are greyed, and they
// are its own (its name, one plain cell a side), not those of the step shown
// before it.
void ProtEditFormTest::greyedDetailsShowTheirOwnStep()
{
    const auto protocol = m_protocols->Add(QStringLiteral("P"), false);
    // Every port of both 2x2 sides gets non-default flip, inverse, zoom and exam settings. The
    // greyed panel must not show these once the all-new-views step is selected.
    const auto four = GridStep(QStringLiteral("FOUR"), 2, 2, 4, 2, 2, 4);
    for (const auto &monitor : {four->LeftMonitor(), four->RightMonitor()})
        for (const auto &port : *monitor->ViewPorts()) {
            port->SetFlipState(true);
            port->SetInverseVideo(true);
            port->SetZoom(ZoomCode::FullResolution);
            port->SetExam(ExamCode::Oldest);
        }
    protocol->Steps()->AddNew(four);
    auto allNew = std::make_shared<cProtocolStep>();
    allNew->SetStepName(QStringLiteral("ALL NEW VIEWS"));
    allNew->SetInstanceUID(NewInstanceUID());
    allNew->SetStepType(StepTypeCode::AllNewViews);
    for (const auto &monitor : {allNew->LeftMonitor(), allNew->RightMonitor()})
        monitor->ViewPorts()->Add(0, 0, 0, 0, 0, false, ViewCode::NewViews)->SetViewName(QStringLiteral("NEWVIEWS"));
    protocol->Steps()->AddNew(allNew);
    m_editor->LoadProtocolConfiguration(protocol, 1);
    // Right cell 3 shows FOUR's flip, which proves the panel first held FOUR's settings.
    QVERIFY(details()->btnVerticalFlip(1, 3)->isChecked());

    m_editor->StepContainer1_Click(1);
    QVERIFY(!details()->isEnabled());
    QCOMPARE(details()->txtStepName()->text(), QStringLiteral("ALL NEW VIEWS"));
    for (int side = 0; side < 2; ++side) {
        QVERIFY(details()->btn_mm(side, 0)->isChecked());
        for (int cell = 0; cell < 4; ++cell) {
            QVERIFY(!details()->btnVerticalFlip(side, cell)->isChecked());
            QVERIFY(!details()->btnInverseVideo(side, cell)->isChecked());
            QCOMPARE(details()->cboZoom(side, cell)->currentIndex(), int(ZoomCode::StretchToFit));
            QCOMPARE(details()->cboExam(side, cell)->currentIndex(), int(ExamCode::New));
        }
    }
    // Showing the greyed step left FOUR's own data untouched: its fourth left port is still
    // flipped.
    QVERIFY(m_editor->EditedProtocol()->Steps()->Item(1)->LeftMonitor()->ViewPorts()->Item(4)->FlipState());
}

void ProtEditFormTest::showingAStepWritesNothingToIt()
{
    // Grids without a layout button, as a file may give them.
    const auto protocol = m_protocols->Add(QStringLiteral("P"), false);
    // ODD has a 1x2 left side and a 3x1 right side, and no layout button matches either. PAIR's
    // 2x1 left side matches button 1.
    protocol->Steps()->AddNew(GridStep(QStringLiteral("ODD"), 1, 2, 2, 3, 1, 3));
    protocol->Steps()->AddNew(GridStep(QStringLiteral("PAIR"), 2, 1, 2, 1, 1, 1));
    m_editor->LoadProtocolConfiguration(protocol, 1);
    const auto steps = m_editor->EditedProtocol()->Steps();
    const QString opened = ProtocolText(*m_editor->EditedProtocol());

    // No layout button is checked for a grid that none of them gives.
    for (int k = 0; k < 2; ++k)
        QVERIFY(!details()->btn_mm(0, k)->isChecked() && !details()->btn_mm(1, k)->isChecked());
    QVERIFY(!details()->btn_mm(0, 2)->isChecked() && !details()->btn_mm(1, 2)->isChecked());
    // Cell controls are enabled up to the monitor's cell count: 2 on the left and 3 on the right.
    QVERIFY(details()->cboExam(0, 1)->isEnabled());
    QVERIFY(!details()->cboExam(0, 2)->isEnabled());
    QVERIFY(details()->cboExam(1, 2)->isEnabled());
    QVERIFY(!details()->cboExam(1, 3)->isEnabled());

    m_editor->StepContainer1_Click(1);
    QVERIFY(details()->btn_mm(0, 1)->isChecked());
    QVERIFY(details()->btn_mm(1, 0)->isChecked());
    m_editor->StepContainer1_Click(0);
    // Switching to PAIR and back leaves the protocol text as it was when opened, so loading the
    // panel did not rewrite ODD's grids.
    QCOMPARE(ProtocolText(*m_editor->EditedProtocol()), opened);
    QCOMPARE(steps->Item(1)->LeftMonitor()->MultiRows(), 2);

    // Only the reader's click on a layout button changes the grid.
    details()->btn_mm(0, 1)->click();
    QCOMPARE(steps->Item(1)->LeftMonitor()->MultiColumns(), 2);
    QCOMPARE(steps->Item(1)->LeftMonitor()->MultiRows(), 1);
    QCOMPARE(steps->Item(1)->RightMonitor()->MultiColumns(), 3);
}

void ProtEditFormTest::deletingAStepPacksTheStripByTheAddingRule()
{
    const auto protocol = AddProtocol(*m_protocols, QStringLiteral("SEVEN"), 7);
    m_editor->LoadProtocolConfiguration(protocol, 1);
    EditorStepStrip &strip = m_editor->Strip();
    // Elements are 1905 wide and 1365 high. Slots are 2005 apart, starting at x 90, with five to a
    // row. The first row is at y 45 and the second at y 1510, so element 5 opens the second row at
    // x 90.
    QCOMPARE(strip.Place(5), QRect(90, 1510, 1905, 1365));
    QCOMPARE(strip.ScrollHeight(), 1510 + 1365);

    m_editor->StepContainer1_Click(1);
    // Deleting unloads element 1 and leaves no step selected. The marker is hidden and the step
    // name box is empty.
    m_editor->btnDelete()->click();
    QVERIFY(!strip.IsLoaded(1));
    QCOMPARE(m_editor->EditedProtocol()->Steps()->Count(), 6);
    QCOMPARE(m_editor->CurrentStepIndex(), qint16(-1));
    QVERIFY(!m_editor->CurrentStep());
    QVERIFY(strip.Marker()->isHidden());
    QVERIFY(m_editor->txtStepName()->text().isEmpty());
    // -1 marks the unloaded element, which is skipped. Elements 2 to 5 close the gap, each moving
    // one slot left, and element 6 wraps to the start of the second row.
    const int expectedLefts[] = {90, -1, 2095, 4100, 6105, 8110, 90};
    for (int index = 0; index <= 6; ++index) {
        if (expectedLefts[index] < 0)
            continue;
        const QRect place = strip.Place(index);
        QCOMPARE(place.x(), expectedLefts[index]);
        QCOMPARE(place.y(), index == 6 ? 1510 : 45);
        QVERIFY(place.x() + place.width() <= EditorStepStrip::kWidth);
    }

    // With no step selected: cell controls change nothing, Delete changes
    // nothing, Add needs no step name.
    details()->btn_mm(0, 2)->click();
    DropView(details()->sc(0), 4, QPoint(60, 60));
    m_editor->btnDelete()->click();
    QCOMPARE(m_editor->EditedProtocol()->Steps()->Count(), 6);
    m_messages->answerWizard({0});
    m_editor->btnAdd()->click();
    // The new step takes a new element index, 7, placed in the slot after element 6.
    QCOMPARE(strip.HighestIndex(), 7);
    QCOMPARE(strip.Place(7), QRect(2095, 1510, 1905, 1365));

    // Element 0 is hidden, not unloaded; the others move up.
    m_editor->StepContainer1_Click(0);
    // Element 0 stays loaded but hidden. The six shown elements re-pack: 2 to 6 fill the first row
    // and 7 starts the second.
    m_editor->btnDelete()->click();
    QVERIFY(strip.IsLoaded(0));
    QVERIFY(strip.Element(0)->isHidden());
    QCOMPARE(strip.Place(2).x(), 90);
    QCOMPARE(strip.Place(7), QRect(90, 1510, 1905, 1365));

    // The last step is never deleted.
    for (int index : {2, 3, 4, 5, 6})
        if (strip.IsLoaded(index)) {
            m_editor->StepContainer1_Click(index);
            m_editor->btnDelete()->click();
        }
    QCOMPARE(strip.ShownCount(), 1);
    // The record is cleared so that back() can only be the refusal of this last Delete.
    m_messages->clear();
    m_editor->StepContainer1_Click(7);
    m_editor->btnDelete()->click();
    QCOMPARE(strip.ShownCount(), 1);
    QCOMPARE(m_editor->EditedProtocol()->Steps()->Count(), 1);
    QCOMPARE(m_messages->shown.back().text, QStringLiteral("Not allowed to remove step, at least one step is required!"));
}

void ProtEditFormTest::okIsRefusedForANameAnotherProtocolHas()
{
    const auto a = AddProtocol(*m_protocols, QStringLiteral("A"), 1);
    a->SetIsDefault(true);
    AddProtocol(*m_protocols, QStringLiteral("B"), 2);
    // Counts each Accepted signal. Only an OK that passes the name check adds one.
    QSignalSpy accepted(m_editor.get(), &ProtEditForm::Accepted);

    m_editor->LoadProtocolConfiguration(a, 1);
    // The name is renamed to B while another protocol already has B.
    m_editor->txtProtocolName()->setText(QStringLiteral("B"));
    const QString before = userDump();
    m_editor->btnOK()->click();
    QCOMPARE(m_messages->shown.back().text,
             QStringLiteral("Protocol name already exists, please change the name of the protocol!"));
    QVERIFY(m_editor->IsEditing());
    QCOMPARE(userDump(), before);
    QCOMPARE(accepted.count(), 0);

    // Another letter case is another name; the protocol keeps its place in
    // the list, its default flag and its identity.
    m_editor->txtProtocolName()->setText(QStringLiteral("b"));
    m_editor->btnOK()->click();
    QCOMPARE(accepted.count(), 1);
    QVERIFY(!m_editor->IsEditing());
    QCOMPARE(m_protocols->Count(), 2);
    // Item(1) is the very object that was opened, so OK writes the edit back into it instead of
    // replacing it.
    QCOMPARE(m_protocols->Item(1), a);
    QCOMPARE(m_protocols->Item(2)->ProtocolName(), QStringLiteral("B"));
    QCOMPARE(a->ProtocolName(), QStringLiteral("b"));
    QVERIFY(a->IsDefault());

    // Its own name is no obstacle; a new protocol's name is compared with all.
    m_editor->LoadProtocolConfiguration(a, 1);
    m_editor->btnOK()->click();
    QCOMPARE(accepted.count(), 2);
    m_editor->LoadProtocolConfiguration(nullptr, -1);
    m_editor->txtProtocolName()->setText(QStringLiteral("B"));
    m_editor->btnOK()->click();
    // A new protocol named B is refused, because its name is checked against every protocol in the
    // list.
    QCOMPARE(accepted.count(), 2);
    m_editor->txtProtocolName()->setText(QStringLiteral("C"));
    m_editor->btnOK()->click();
    // An accepted new protocol is appended at the end, with its default flag off.
    QCOMPARE(m_protocols->Count(), 3);
    QCOMPARE(m_protocols->Item(3)->ProtocolName(), QStringLiteral("C"));
    QVERIFY(!m_protocols->Item(3)->IsDefault());
}

void ProtEditFormTest::aProtocolWithoutStepsOpensEmptyAndTakesNewOnes()
{
    // A file may hold a protocol without steps.
    AddProtocol(*m_protocols, QStringLiteral("ONE"), 1);
    const auto empty = AddProtocol(*m_protocols, QStringLiteral("EMPTY"), 0);
    m_editor->LoadProtocolConfiguration(m_protocols->Item(1), 1);
    // Opening EMPTY while ONE is still open. With no steps, the strip shows nothing and no step is
    // selected.
    m_editor->LoadProtocolConfiguration(empty, 2);   // the open edit is dropped first
    QCOMPARE(m_editor->txtProtocolName()->text(), QStringLiteral("EMPTY"));
    QCOMPARE(m_editor->Strip().ShownCount(), 0);
    QVERIFY(!m_editor->CurrentStep());
    QVERIFY(m_editor->txtStepName()->text().isEmpty());

    m_messages->answerWizard({0});
    m_editor->btnAdd()->click();
    QCOMPARE(m_editor->EditedProtocol()->Steps()->Count(), 1);
    // The first step added to an empty protocol gets element index 1, not 0, and is placed at
    // kFirst.
    QCOMPARE(m_editor->CurrentStepIndex(), qint16(1));
    QCOMPARE(m_editor->Strip().Place(1), EditorStepStrip::kFirst);
    m_editor->btnOK()->click();
    // OK writes the new step into the same EMPTY object, which keeps its place in the list.
    QCOMPARE(m_protocols->Item(2), empty);
    QCOMPARE(empty->Steps()->Count(), 1);
}

void ProtEditFormTest::typedProtocolNamesAreUpperCase()
{
    m_editor->LoadProtocolConfiguration(nullptr, -1);
    QLineEdit *name = m_editor->txtProtocolName();
    name->clear();
    // Letters are upper-cased; '_', '.' and '/' are dropped; spaces, '-' and digits are kept.
    // Traced: "cc mlo-2_./Xy" becomes "CC MLO-2XY".
    QTest::keyClicks(name, QStringLiteral("cc mlo-2_./Xy"));
    QCOMPARE(name->text(), QStringLiteral("CC MLO-2XY"));
    // Typing reaches the edited protocol's name at once.
    QCOMPARE(m_editor->EditedProtocol()->ProtocolName(), QStringLiteral("CC MLO-2XY"));
    QTest::keyClick(name, Qt::Key_Backspace);
    QCOMPARE(name->text(), QStringLiteral("CC MLO-2X"));
}

void ProtEditFormTest::longNamesShowFromTheirStart()
{
    const QString name = QStringLiteral("SCREENING WITH PRIORS AND EVERY ADDITIONAL SPOT COMPRESSION VIEW");
    const auto protocol = AddProtocol(*m_protocols, name, 1);
    protocol->Steps()->Item(1)->SetStepName(QStringLiteral("CRANIOCAUDAL VIEWS OF THE CURRENT AND THE PRIOR EXAM"));
    m_editor->show();
    m_editor->LoadProtocolConfiguration(protocol, 1);
    QLineEdit *boxes[] = {m_editor->txtProtocolName(), m_editor->txtStepName()};
    for (QLineEdit *box : boxes) {
        // Each name is wider than its box, so how much of it shows depends on the cursor.
        QVERIFY2(box->fontMetrics().horizontalAdvance(box->text()) > box->width(), "longer than the box");
        // The box shows the text around its cursor: at the start.
        QCOMPARE(box->cursorPosition(), 0);
    }
    // The box holds the whole name, with nothing cut off to fit.
    QCOMPARE(m_editor->txtProtocolName()->text(), name);
}

QTEST_MAIN(ProtEditFormTest)
#include "ProtEditFormTest.moc"
