/*
 * Builds the viewer's protocol bar, a combo box of protocols with previous, next and manager
 * buttons above a scrollable thumbnail strip, and wires the parts that run it. ProtocolList owns
 * the combo box: choosing an entry calls LoadProtocolInVisualBox, and clearing it empties the
 * strip. StepPerformer performs steps through the viewer and patient adapters and reads the strip
 * back through this form's StepStrip overrides. StepInputGuard holds other input while the
 * performer reports itself busy. The constructor must build the controls before it creates the
 * list, the guard and the connections, because each of them takes the widgets.
 */
#include "ProtForm.h"

#include "ProtocolList.h"
#include "StepContainer.h"
#include "StepInputGuard.h"
#include "ThumbnailStrip.h"
#include "Twips.h"
#include "UpdatesOff.h"
#include "ViewerStepAdapters.h"

#include <AppError.h>
#include <DecodeAhead.h>
#include <ErrorLog.h>
#include <ShownPatientNotice.h>
#include <cProtocolItems.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>

#include <utility>

namespace {

constexpr int kIconSize = 24;

ProtForm::ManagerOpener &managerOpener()
{
    // One opener is shared by every ProtForm. It stays empty until SetProtocolManagerOpener is
    // called, and the manager button checks for that.
    static ProtForm::ManagerOpener opener;
    return opener;
}

} // namespace

ProtForm::ProtForm(QWidget *parent, std::unique_ptr<StepViewer> viewer, std::unique_ptr<StepPatients> patients)
    : QWidget(parent),
      m_viewer(viewer ? std::move(viewer) : MakeHostViewerAdapter(this)),
      m_patients(patients ? std::move(patients) : MakeOpenPatientsAdapter(this)),
      m_performer(*this, *m_viewer, *m_patients)
{
    BuildControls();
    // The list needs m_cboCurProt and its callbacks use m_strip, so BuildControls has to run
    // first.
    m_list = std::make_unique<ProtocolList>(
        m_cboCurProt, [this](const std::shared_ptr<cProtocolItem> &protocol) { LoadProtocolInVisualBox(protocol); },
        [this] {
            m_strip->Clear();
            SetStepMarker(qint16(-1));
        });
    // The guard is a child widget that owns neither button. Its callback sends a watched button to
    // the same handler its clicked signal reaches.
    m_guard = new StepInputGuard(this);
    m_guard->WatchButtons({m_btnNext, m_btnPrevious}, [this](QWidget *button) {
        if (button == m_btnNext)
            btnNext_Click();
        else
            btnPrevious_Click();
    });

    connect(m_cboCurProt, &QComboBox::currentIndexChanged, this, &ProtForm::cboCurProt_Click);
    connect(m_btnPrevious, &QPushButton::clicked, this, &ProtForm::btnPrevious_Click);
    connect(m_btnNext, &QPushButton::clicked, this, &ProtForm::btnNext_Click);
    connect(m_btnManager, &QPushButton::clicked, this, &ProtForm::btn_ProtManager_Click);
    connect(m_strip, &ThumbnailStrip::Clicked, this, &ProtForm::StepContainer1_Click);
    // When another patient is shown, the current step is cleared on every ProtForm that is still
    // connected.
    connect(&ShownPatientNotice::Instance(), &ShownPatientNotice::PatientChanged, this, &ProtForm::ClearCurrentStep);

    // A patient opened has the images of the steps after the current one
    // (after a new patient: from the first) decoded ahead first.
    SetStepImagesAheadSource(this, [this] { return m_performer.ImagesAhead(); });

    // The performer calls this yield during a step. Events are then processed in the middle of a
    // step, which is why the busy handler brackets it with the guard's Begin and End.
    m_performer.SetYield([] { QCoreApplication::processEvents(); });
    m_performer.SetBusyHandler([this](bool busy) {
        if (busy)
            m_guard->Begin();
        else
            m_guard->End();
    });

    // The form's load.
    LoadProtocolList();
    // The icons are set only after the list is filled, and both buttons share kIconSize with the
    // patient picture.
    m_btnPrevious->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_btnNext->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_btnPrevious->setIconSize(QSize(kIconSize, kIconSize));
    m_btnNext->setIconSize(QSize(kIconSize, kIconSize));
}

ProtForm::~ProtForm()
{
    // The lambda registered in the constructor captures this, so its registration has to be
    // removed together with the form.
    ClearStepImagesAheadSource(this);
}

void ProtForm::BuildControls()
{
    setObjectName(QStringLiteral("ProtForm"));
    // The form starts at its design size, converted from twips, and cannot be made smaller.
    setMinimumSize(TwipsToPixels(kWidthTwips), TwipsToPixels(kHeightTwips));
    resize(minimumSize());

    m_picPat = new QLabel(this);
    m_picPat->setObjectName(QStringLiteral("pic_pat"));
    m_picPat->setGeometry(PixelRectFromTwips(45, 45, 450, 525));
    m_picPat->setPixmap(style()->standardIcon(QStyle::SP_FileDialogListView).pixmap(kIconSize, kIconSize));

    m_cboCurProt = new QComboBox(this);
    m_cboCurProt->setObjectName(QStringLiteral("cboCurProt"));
    m_cboCurProt->setGeometry(TwipsToPixels(540), TwipsToPixels(45), TwipsToPixels(5415),
                              m_cboCurProt->sizeHint().height());

    auto makeButton = [this](const char *name, const QRect &place) {
        auto *button = new QPushButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(place);
        return button;
    };
    m_btnPrevious = makeButton("btnPrevious", PixelRectFromTwips(6075, 45, 1230, 525));
    m_btnNext = makeButton("btnNext", PixelRectFromTwips(7380, 45, 1230, 525));
    m_btnManager = makeButton("btn_ProtManager", PixelRectFromTwips(9045, 45, 2175, 525));
    m_btnManager->setText(QStringLiteral("Manager"));

    m_rzProt = new QScrollArea(this);
    m_rzProt->setObjectName(QStringLiteral("rz_Prot"));
    const ThumbnailStrip::Design strip;
    // The scroll area takes its size from the strip's default Design, so the viewport and the
    // strip agree on their dimensions.
    m_rzProt->setGeometry(PixelRectFromTwips(540, 675, strip.width, strip.height));
    m_rzProt->setFrameShape(QFrame::NoFrame);
    m_rzProt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rzProt->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rzProt->setWidgetResizable(false);
    m_strip = new ThumbnailStrip(m_rzProt, strip);
}

void ProtForm::SetProtocolManagerOpener(ManagerOpener opener)
{
    // This replaces the opener for all forms. Passing an empty function turns the manager button
    // off.
    managerOpener() = std::move(opener);
}

QString ProtForm::ProtocolTag() const
{
    return m_list->Tag();
}

QFrame *ProtForm::shpMarker() const
{
    return m_strip->Marker();
}

int ProtForm::StepContainerCount() const
{
    return m_strip->Count();
}

StepContainer *ProtForm::StepContainer1(int index) const
{
    return m_strip->Element(index);
}

QRect ProtForm::StepContainerTwips(int index) const
{
    return m_strip->Place(index);
}

int ProtForm::CurrentStep() const
{
    return m_strip->Current();
}

int ProtForm::ScrollTopTwips() const
{
    return m_strip->ScrollTop();
}

int ProtForm::ScrollHeightTwips() const
{
    return m_strip->ScrollHeight();
}

// ------------------------------------------------------------------ list

void ProtForm::LoadProtocolList()
{
    RunLogged(QStringLiteral("ProtForm LoadProtocolList"), [&] { m_list->Fill(); });
}

void ProtForm::cboCurProt_Click(int entry)
{
    RunLogged(QStringLiteral("ProtForm cboCurProt_Click"), [&] { m_list->Choose(entry); });
}

void ProtForm::UpdateProtocolView()
{
    RunLogged(QStringLiteral("ProtForm UpdateProtocolView"), [&] { m_list->Refill(); });
}

void ProtForm::RefreshCurrentProtocol()
{
    RunLogged(QStringLiteral("ProtForm RefreshCurrentProtocol"), [&] { m_list->ReloadShown(); });
}

// ------------------------------------------------------------------ strip

void ProtForm::LoadProtocolInVisualBox(const std::shared_ptr<cProtocolItem> &protocol)
{
    // The UpdatesOff guard lives until the function returns, so it ends only after the strip is
    // loaded or the error has been handled by RunLogged.
    UpdatesOff updates(m_rzProt);
    RunLogged(QStringLiteral("ProtForm LoadProtocolInVisualBox"), [&] {
        // A null protocol or a missing step list is raised as AppError 91 inside RunLogged instead
        // of being dereferenced.
        if (!protocol || !protocol->Steps())
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        m_strip->Load(*protocol->Steps());
    });
}

void ProtForm::SetStepMarker(qint16 index)
{
    m_strip->SetMarker(index);
}

void ProtForm::ClearCurrentStep()
{
    // Waiting presses are dropped before the marker is hidden, so none of them is applied against
    // the cleared position.
    m_performer.DropWaitingPresses();
    SetStepMarker(qint16(-1));
}

void ProtForm::rz_Prot_MouseWheel(qint16 value)
{
    m_strip->Wheel(value);
}

// ------------------------------------------------------------------ steps

int ProtForm::ElementCount() const
{
    // An unloaded strip reports no elements to the performer, even though element 0 always exists.
    return m_strip->Loaded() ? m_strip->Count() : 0;
}

std::shared_ptr<cProtocolStep> ProtForm::StepAt(int index) const
{
    return m_strip->StepAt(index);
}

std::shared_ptr<const cProtocolSteps> ProtForm::ChosenProtocolSteps() const
{
    return m_list->ChosenSteps();
}

void ProtForm::StepContainer1_Click(int index)
{
    // A clicked thumbnail is always performed in the forward direction.
    m_performer.Pick(index, StepDirection::Forward);
}

void ProtForm::btnNext_Click()
{
    m_performer.Next();
}

void ProtForm::btnPrevious_Click()
{
    m_performer.Previous();
}

void ProtForm::PerformStep(const std::shared_ptr<cProtocolStep> &step)
{
    m_performer.PerformStep(step, StepDirection::Forward);
}

void ProtForm::btn_ProtManager_Click()
{
    RunLogged(QStringLiteral("ProtForm btn_ProtManager_Click"), [&] {
        // The opener receives the combo box's 0-based current index, or -1 when nothing is chosen.
        if (managerOpener())
            managerOpener()(m_cboCurProt->currentIndex());
    });
}
