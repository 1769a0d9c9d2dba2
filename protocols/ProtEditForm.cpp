/*
 * Implements the "Modify Protocol" window. BuildControls places every control from twip rectangles
 * and wires the signals. LoadProtocolConfiguration copies or creates the protocol in m_edited and
 * binds its steps to the strip. Step clicks, Add, Duplicate and Delete change m_edited and the
 * strip together, while m_currentIndex and m_currentStep track the selected element. OK writes
 * m_edited into the user's protocols, Cancel or closing the window discards it, and ResetControls
 * clears every piece of state after either.
 */
#include "ProtEditForm.h"

#include "AddStepWizard.h"
#include "EditorStepStrip.h"
#include "LibraryViewForm.h"
#include "ProtocolList.h"
#include "StepCellSettings.h"
#include "StepContainer.h"
#include "StepControl.h"
#include "Twips.h"
#include "UpdatesOff.h"
#include "WindowPlacement.h"

#include <AppError.h>
#include <DicomUtils.h>
#include <ErrorLog.h>
#include <MessageService.h>
#include <cProtocolItems.h>

#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>

namespace {

const QString kStepNameMissing = QStringLiteral("Please enter a valid step name!");

// Raised when a handler needs m_edited or m_currentStep and finds it null.
[[noreturn]] void ThrowNotSet()
{
    throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
}

// A custom step's or a new protocol's monitor: one cell, no view yet.
void GiveOneEmptyCell(cProtocolStep &step)
{
    step.LeftMonitor()->ViewPorts()->AddNew();
    step.RightMonitor()->ViewPorts()->AddNew();
}

// Builds the step for the wizard's choice with a fresh instance UID and the type. Custom gets the
// name NEW and one empty cell per monitor. AllNewViews gets one NEWVIEWS view per monitor. Any
// other type stays nameless with no cells.
std::shared_ptr<cProtocolStep> NewStep(qint32 type)
{
    auto step = std::make_shared<cProtocolStep>();
    step->SetInstanceUID(NewInstanceUID());
    step->SetStepType(type);
    switch (type) {
    case StepTypeCode::Custom:
        step->SetStepName(QStringLiteral("NEW"));
        GiveOneEmptyCell(*step);
        break;
    case StepTypeCode::AllNewViews:
        step->SetStepName(QStringLiteral("ALL NEW VIEWS"));
        for (const auto &monitor : {step->LeftMonitor(), step->RightMonitor()})
            monitor->ViewPorts()
                ->Add(0, 0, 0, ExamCode::New, ZoomCode::StretchToFit, false, static_cast<qint16>(ViewCode::NewViews))
                ->SetViewName(QStringLiteral("NEWVIEWS"));
        break;
    default:
        break;   // all screen captures: no name, no cells
    }
    return step;
}

} // namespace

std::optional<QChar> ProtocolNameCharacter(QChar typed)
{
    const char16_t c = typed.unicode();
    // Lower-case letters map by offset: 'b' (98) - 'a' (97) + 'A' (65) gives 'B' (66).
    if (c >= u'a' && c <= u'z')
        return QChar(c - u'a' + u'A');
    switch (c) {
    case 228: return QChar(196);
    case 246: return QChar(214);
    case 252: return QChar(220);
    // Upper-case umlauts, '-', the blank and backspace (8) pass unchanged; other control
    // characters fall through to nullopt.
    case 196: case 214: case 220: case u'-': case u' ': case 8:
        return typed;
    default:
        break;
    }
    if ((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))
        return typed;
    return std::nullopt;
}

ProtEditForm::ProtEditForm(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    RunLogged(QStringLiteral("ProtEditForm Form_Load"), [&] { BuildControls(); });
}

ProtEditForm::~ProtEditForm() = default;

void ProtEditForm::BuildControls()
{
    setObjectName(QStringLiteral("ProtEditForm"));
    setWindowTitle(QStringLiteral("Modify Protocol"));
    // The fixed size comes from the design constants, and every child is placed in absolute
    // positions through PixelRectFromTwips, so moving one control means changing its twip
    // rectangle.
    setFixedSize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));

    auto *title = new QLabel(QStringLiteral("Modify Protocol"), this);
    title->setObjectName(QStringLiteral("lblTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPointSize(titleFont.pointSize() + 2);
    title->setFont(titleFont);
    title->setGeometry(PixelRectFromTwips(60, 60, 11775, 375));

    auto *protocolGroup = new QGroupBox(this);
    protocolGroup->setObjectName(QStringLiteral("frmProtocol"));
    protocolGroup->setGeometry(PixelRectFromTwips(60, 450, 11775, 735));
    auto *nameLabel = new QLabel(QStringLiteral("Protocol Name:"), protocolGroup);
    nameLabel->setGeometry(PixelRectFromTwips(180, 240, 1740, 375));
    m_protocolName = new QLineEdit(protocolGroup);
    m_protocolName->setObjectName(QStringLiteral("txtProtocolName"));
    m_protocolName->setGeometry(PixelRectFromTwips(1980, 240, 2805, 375));
    // The name box's key presses go through eventFilter first, which upper-cases or drops
    // characters before QLineEdit inserts them.
    m_protocolName->installEventFilter(this);
    connect(m_protocolName, &QLineEdit::textChanged, this, &ProtEditForm::txtProtocolName_Change);

    auto *contentLabel = new QLabel(QStringLiteral("Protocol Content"), this);
    contentLabel->setGeometry(PixelRectFromTwips(60, 1245, 3000, 375));
    auto *content = new QGroupBox(this);
    content->setObjectName(QStringLiteral("frmContent"));
    content->setGeometry(PixelRectFromTwips(60, 1635, 11775, 2055));
    m_rzProt = new QScrollArea(content);
    m_rzProt->setObjectName(QStringLiteral("rz_Prot"));
    m_rzProt->setGeometry(PixelRectFromTwips(45, 135, EditorStepStrip::kWidth, EditorStepStrip::kHeight));
    m_rzProt->setFrameShape(QFrame::NoFrame);
    m_rzProt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rzProt->setWidgetResizable(false);
    m_strip = new EditorStepStrip(m_rzProt);
    connect(m_strip, &EditorStepStrip::Clicked, this, &ProtEditForm::StepContainer1_Click);

    auto makeButton = [](QWidget *parent, const char *name, const char *text, const QRect &place) {
        auto *button = new QPushButton(QString::fromLatin1(text), parent);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(place);
        return button;
    };
    m_add = makeButton(content, "btnAdd", "Add", PixelRectFromTwips(10485, 135, 1200, 510));
    m_duplicate = makeButton(content, "btnDuplicate", "Duplicate", PixelRectFromTwips(10485, 735, 1200, 510));
    m_delete = makeButton(content, "btnDelete", "Delete", PixelRectFromTwips(10485, 1335, 1200, 510));

    auto *detailsLabel = new QLabel(QStringLiteral("Step Details"), this);
    detailsLabel->setGeometry(PixelRectFromTwips(60, 3735, 3000, 375));
    m_details = new StepCellSettings(this);
    m_details->move(TwipsToPixels(60), TwipsToPixels(4140));
    connect(m_details->txtStepName(), &QLineEdit::textChanged, this, &ProtEditForm::txtStepName_Change);
    connect(m_details, &StepCellSettings::ViewsLibraryRequested, this, &ProtEditForm::btnViewsLibary_Click);

    m_ok = makeButton(this, "btnOK", "OK", PixelRectFromTwips(8550, 13005, 1590, 510));
    m_cancel = makeButton(this, "btnCancel", "Cancel", PixelRectFromTwips(10215, 13005, 1590, 510));

    connect(m_add, &QPushButton::clicked, this, &ProtEditForm::btnAdd_Click);
    connect(m_duplicate, &QPushButton::clicked, this, &ProtEditForm::btnDuplicate_Click);
    connect(m_delete, &QPushButton::clicked, this, &ProtEditForm::btnDelete_Click);
    connect(m_ok, &QPushButton::clicked, this, &ProtEditForm::btnOK_Click);
    connect(m_cancel, &QPushButton::clicked, this, &ProtEditForm::btnCancel_Click);

    // A single wizard is created here and shown again by each Add.
    m_wizard = new AddStepWizard(this);
}

QLineEdit *ProtEditForm::txtStepName() const
{
    return m_details->txtStepName();
}

StepContainer *ProtEditForm::StepContainer1(int index) const
{
    return m_strip->Element(index);
}

// ------------------------------------------------------------------ opening

void ProtEditForm::LoadProtocolConfiguration(const std::shared_ptr<cProtocolItem> &item, qint16 index)
{
    // An edit still open (the manager is modeless) is dropped first.
    if (m_edited)
        ResetControls();
    RunLogged(QStringLiteral("ProtEditForm LoadProtocolConfiguration"), [&] {
        // A null item builds a new, non-default protocol named NEW whose one Custom step gets one
        // empty cell on each monitor, matching NewStep's Custom case.
        if (!item) {
            m_edited = std::make_shared<cProtocolItem>();
            m_edited->SetProtocolName(QStringLiteral("NEW"));
            m_edited->SetIsDefault(false);
            auto step = std::make_shared<cProtocolStep>();
            step->SetStepName(QStringLiteral("NEW"));
            step->SetStepType(StepTypeCode::Custom);
            step->SetInstanceUID(NewInstanceUID());
            m_edited->Steps()->AddNew(step);
            GiveOneEmptyCell(*step);
        } else {
            // The default flag is set from the opened item explicitly after cloning.
            m_edited = item->Clone();
            m_edited->SetIsDefault(item->IsDefault());
        }
        // m_opened holds no ownership, so at OK a protocol the manager removed meanwhile shows up
        // as an expired pointer.
        m_opened = item;
        m_listPosition = index;
        // Set to -1 so the StepContainer1_Click(0) below is not skipped as a click on the element
        // already selected.
        m_currentIndex = -1;
        const QString name = item ? item->ProtocolName() : QStringLiteral("NEW");
        m_protocolName->setText(name);
        // A name longer than the box shows from its start.
        m_protocolName->setCursorPosition(0);
        // A protocol named STANDARD keeps its name: the box becomes read-only.
        m_protocolName->setReadOnly(name == QLatin1String("STANDARD"));

        int k = 0;
        for (const auto &step : *m_edited->Steps()) {
            // Strip elements that already exist are reused by Bind, and later steps get new
            // elements. With elements 0 to 2 and five steps, steps 0 to 2 are bound and steps 3
            // and 4 are added.
            if (k <= m_strip->HighestIndex())
                m_strip->Bind(k, step);
            else
                AddNewStep(step);
            ++k;
        }
        if (k == 0) {
            // A protocol without steps: nothing to select until one is added.
            m_strip->Unload(0);
            return;
        }
        StepContainer1_Click(0);
    });
}

void ProtEditForm::AddNewStep(const std::shared_ptr<cProtocolStep> &step)
{
    RunLogged(QStringLiteral("ProtEditForm AddNewStep"), [&] { m_strip->AddNewStep(step); });
}

void ProtEditForm::ResetControls()
{
    RunLogged(QStringLiteral("ProtEditForm ResetControls"), [&] {
        // Failures of UnloadAll are swallowed so the rest of the reset still runs.
        try {
            m_strip->UnloadAll();
        } catch (...) {
        }
        m_currentIndex = -1;
        // m_edited and m_currentStep are cleared before the name boxes, so the textChanged
        // handlers that clear() triggers find nothing to rename.
        m_edited.reset();
        m_opened.reset();
        m_currentStep.reset();
        m_details->ForgetStep();
        m_protocolName->clear();
        m_details->txtStepName()->clear();
        m_details->ResetControls();
        m_details->setEnabled(true);
    });
}

void ProtEditForm::SetStepMarker(qint16 index)
{
    m_strip->SetMarker(index);
}

// ------------------------------------------------------------------ steps

bool ProtEditForm::RefusedForEmptyStepName()
{
    // A refusal happens only while a step is selected and its name box is empty. The callers then
    // abandon their action, which keeps the user on the unnamed step.
    if (m_currentStep && m_details->txtStepName()->text().isEmpty()) {
        ShowMessage(kStepNameMissing);
        return true;
    }
    return false;
}

void ProtEditForm::StepContainer1_Click(int index)
{
    // The name check runs first, so even a click on the selected element shows the message when
    // its name is empty.
    if (RefusedForEmptyStepName() || index == m_currentIndex)
        return;
    const QString source = QStringLiteral("ProtEditForm StepContainer1(%1)_Click").arg(index);
    RunLogged(source, [&] {
        StepContainer *element = m_strip->Element(index);
        if (!element)
            throw AppError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
        m_currentIndex = static_cast<qint16>(index);
        SetStepMarker(m_currentIndex);
        m_currentStep = element->StepItem();
        // m_details' updates stay off while ShowStepDetails refills it for the new step.
        UpdatesOff updates(m_details);
        m_details->ShowStepDetails(m_currentStep, element);
    });
}

void ProtEditForm::btnAdd_Click()
{
    RunLogged(QStringLiteral("ProtEditForm btnAdd_Click"), [&] {
        if (RefusedForEmptyStepName())
            return;
        if (!m_edited)
            ThrowNotSet();
        Messages().execDialog(*m_wizard);
        // The wizard's choice comes back through gAddStepResult, and -1 means nothing is added.
        if (gAddStepResult == -1)
            return;
        const auto step = NewStep(gAddStepResult);
        m_edited->Steps()->AddNew(step);
        m_strip->AddNewStep(step);
        // The new step was appended to both m_edited and the strip, so the highest index is its
        // element and it becomes selected.
        StepContainer1_Click(m_strip->HighestIndex());
    });
}

void ProtEditForm::btnDuplicate_Click()
{
    RunLogged(QStringLiteral("ProtEditForm btnDuplicate_Click"), [&] {
        if (RefusedForEmptyStepName())
            return;
        if (!m_edited || !m_currentStep)
            ThrowNotSet();
        // The copy is appended at the end, but the selection stays on the original step.
        const auto copy = m_currentStep->Clone();
        m_edited->Steps()->AddNew(copy);
        m_strip->AddNewStep(copy);
    });
}

void ProtEditForm::btnDelete_Click()
{
    // This check runs before RunLogged, so the last shown step can never be removed.
    if (m_strip->ShownCount() <= 1) {
        ShowMessage(QStringLiteral("Not allowed to remove step, at least one step is required!"));
        return;
    }
    RunLogged(QStringLiteral("ProtEditForm btnDelete_Click"), [&] {
        if (!m_edited || !m_currentStep)
            ThrowNotSet();
        const auto steps = m_edited->Steps();
        const int position = steps->PositionOf(m_currentStep.get());
        // A position of 0 means the current step is not in the edited list and is treated as not
        // set.
        if (position == 0)
            ThrowNotSet();
        steps->Remove(position);
        const int index = m_currentIndex;
        // The element is hidden and the step forgotten before the element unloads and the name box
        // is cleared, so txtStepName_Change renames nothing. Afterwards no step is selected, and
        // LayOutAgain closes the gap in the strip.
        m_strip->Element(index)->hide();
        m_details->ClearCellViews();
        m_currentStep.reset();
        m_details->ForgetStep();
        m_strip->Unload(index);
        m_details->txtStepName()->clear();
        m_currentIndex = -1;
        SetStepMarker(-1);
        m_strip->LayOutAgain();
    });
}

// ------------------------------------------------------------------ names

void ProtEditForm::txtProtocolName_Change()
{
    // Each change to the name goes straight into the edited copy; nothing happens while no
    // protocol is open.
    if (m_edited)
        m_edited->SetProtocolName(m_protocolName->text());
}

void ProtEditForm::txtStepName_Change()
{
    // The step and its strip element are renamed with each change, so the strip always shows the
    // typed name.
    if (!m_currentStep)
        return;
    const QString name = m_details->txtStepName()->text();
    m_currentStep->SetStepName(name);
    if (StepContainer *element = m_strip->Element(m_currentIndex))
        element->SetContainerName(name);
}

bool ProtEditForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_protocolName && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent *>(event)->text();
        // Keys that type nothing (arrows, Delete) and control characters
        // other than backspace are not filtered.
        if (text.size() != 1 || (text.at(0).unicode() < 32 && text.at(0).unicode() != 8))
            return QWidget::eventFilter(watched, event);
        const std::optional<QChar> typed = ProtocolNameCharacter(text.at(0));
        // Returning true swallows the key: typing '!' adds nothing to the box.
        if (!typed)
            return true;
        // A character that was changed is inserted in its mapped form and the original key is
        // swallowed. Typing 'a' inserts 'A', while 'A' itself falls through to QLineEdit's own
        // handling.
        if (*typed != text.at(0)) {
            m_protocolName->insert(QString(*typed));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ------------------------------------------------------------------ closing

void ProtEditForm::btnOK_Click()
{
    RunLogged(QStringLiteral("ProtEditForm btnOK_Click"), [&] {
        if (LibraryViewFormLoaded())
            LibraryViews().hide();
        if (!m_edited)
            ThrowNotSet();
        const auto protocols = UserProtocols();
        // The opened protocol is found by identity: the modeless manager may
        // have moved it (a Delete) or removed it since the editor opened.
        const auto opened = m_opened.lock();
        // A position of 0 stands for a new protocol or an opened one that is no longer in the
        // list.
        const int position = opened ? protocols->PositionOf(opened.get()) : 0;
        // When the name test with this position hits, OK is refused and the editor stays open with
        // the edit intact.
        if (protocols->ExistsEx(m_edited->ProtocolName(), position)) {
            ShowMessage(QStringLiteral("Protocol name already exists, please change the name of the protocol!"));
            return;
        }
        if (position > 0) {
            // The opened protocol takes the edit where it stands in the
            // list; its default flag is the one the list holds now.
            opened->SetProtocolName(m_edited->ProtocolName());
            opened->SetSteps(m_edited->Steps());
        } else {
            // New, or the opened protocol is gone: added as a new one, default
            // only while no other protocol is.
            m_edited->SetIsDefault(m_edited->IsDefault() && !protocols->GetDefaultItem());
            protocols->AddNew(m_edited);
        }
        // The reset comes before Accepted, so listeners see an editor with no open protocol
        // (IsEditing is false).
        ResetControls();
        emit Accepted();
        hide();
    });
}

void ProtEditForm::btnCancel_Click()
{
    if (LibraryViewFormLoaded())
        LibraryViews().hide();
    // The user's protocols are left untouched, and the edited copy is dropped.
    ResetControls();
    hide();
}

void ProtEditForm::closeEvent(QCloseEvent *event)
{
    // Closing the window is Cancel.
    btnCancel_Click();
    event->accept();
}

void ProtEditForm::btnViewsLibary_Click()
{
    LibraryViewForm &library = LibraryViews();
    // Owned by the manager window; it stands at the editor's right edge.
    QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
    if (owner && library.parentWidget() != owner)
        library.setParent(owner, Qt::Window);
    // Keeps the library's current y and places it one pixel right of the editor's frame, before
    // KeepOnScreen adjusts it.
    library.move(frameGeometry().right() + 1, library.y());
    KeepOnScreen(library, true);
    library.show();
    library.raise();
}
