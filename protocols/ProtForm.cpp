#include "ProtForm.h"

#include "StepContainer.h"
#include "StepControl.h"
#include "Twips.h"
#include "ViewerStepAdapters.h"

#include <AppError.h>
#include <AppState.h>
#include <DicomUtils.h>
#include <ErrorLog.h>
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
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>
#include <QWindow>

#include <exception>
#include <utility>

namespace {

// Places of the controls, in twips.
constexpr int kStripLeft = 540, kStripTop = 675, kStripWidth = 10680, kStripHeight = 1815;
constexpr int kFirstLeft = 90, kFirstTop = 45, kThumbWidth = 1905, kThumbHeight = 1590;
constexpr int kThumbGap = 100;
constexpr int kThumbsPerRow = 5;
constexpr int kWheelStep = 100;
constexpr int kIconSize = 24;

void LogFailure(const std::exception &error, const QString &source)
{
    if (const auto *app = dynamic_cast<const AppError *>(&error))
        LogError(app->number(), app->description(), source);
    else
        LogError(0, QString::fromLocal8Bit(error.what()), source);
}

template <class F>
void Logged(const QString &source, F body)
{
    try {
        body();
    } catch (const std::exception &e) {
        LogFailure(e, source);
    }
}

template <class F>
void IgnoringErrors(F step)
{
    try {
        step();
    } catch (...) {
        // The marker and the emptying of the strip go on with the next statement.
    }
}

ProtForm::ManagerOpener &managerOpener()
{
    static ProtForm::ManagerOpener opener;
    return opener;
}

std::shared_ptr<cProtocolItems> UserProtocols()
{
    if (!gCurrentUser)
        throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
    return gCurrentUser->Protocols();
}

// The step the bar appends to every protocol: the newest exam's images whose
// view no step of the protocol uses. It belongs to its thumbnail only.
std::shared_ptr<cProtocolStep> MakeOtherViewsStep()
{
    auto step = std::make_shared<cProtocolStep>();
    step->SetStepType(StepTypeCode::OtherViews);
    step->SetStepName(QStringLiteral("Other Views"));
    for (const auto &monitor : {step->LeftMonitor(), step->RightMonitor()})
        monitor->ViewPorts()->Add(0, 0, 0, ExamCode::New, ZoomCode::StretchToFit, false,
                                  static_cast<qint16>(ViewCode::Capture));
    return step;
}

// Keeps window updates of a control off while it is rebuilt, also when the
// rebuild fails.
class UpdatesOff
{
public:
    explicit UpdatesOff(QWidget *widget) : m_widget(widget) { m_widget->setUpdatesEnabled(false); }
    ~UpdatesOff()
    {
        if (m_widget)
            m_widget->setUpdatesEnabled(true);
    }
    UpdatesOff(const UpdatesOff &) = delete;
    UpdatesOff &operator=(const UpdatesOff &) = delete;

private:
    QPointer<QWidget> m_widget;
};

} // namespace

ProtForm::ProtForm(QWidget *parent, std::unique_ptr<StepViewer> viewer, std::unique_ptr<StepPatients> patients)
    : QWidget(parent),
      m_viewer(viewer ? std::move(viewer) : MakeHostViewerAdapter(this)),
      m_patients(patients ? std::move(patients) : MakeOpenPatientsAdapter(this)),
      m_performer(*this, *m_viewer, *m_patients)
{
    setObjectName(QStringLiteral("ProtForm"));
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
    m_rzProt->setGeometry(PixelRectFromTwips(kStripLeft, kStripTop, kStripWidth, kStripHeight));
    m_rzProt->setFrameShape(QFrame::NoFrame);
    m_rzProt->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_rzProt->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_rzProt->setWidgetResizable(false);
    m_strip = new QWidget;
    m_strip->setObjectName(QStringLiteral("rz_ProtContent"));
    m_strip->setAutoFillBackground(true);
    m_strip->setBackgroundRole(QPalette::Window);
    m_strip->resize(TwipsToPixels(kStripWidth), TwipsToPixels(kStripHeight));
    m_rzProt->setWidget(m_strip);
    m_rzProt->viewport()->installEventFilter(this);

    // Element 0 is there from the start; it carries no step until a protocol
    // is loaded and stays hidden until then.
    auto *first = new StepContainer(m_strip);
    first->setObjectName(QStringLiteral("StepContainer1_0"));
    first->setCursor(Qt::PointingHandCursor);
    first->hide();
    connect(first, &StepContainer::Click, this, [this] { StepContainer1_Click(0); });
    m_elements.push_back(first);
    m_places.push_back(QRect(kFirstLeft, kFirstTop, kThumbWidth, kThumbHeight));
    PlaceElement(0, m_places.front());

    m_marker = new QFrame(m_strip);
    m_marker->setObjectName(QStringLiteral("shpMarker"));
    m_marker->setFrameShape(QFrame::Box);
    m_marker->setLineWidth(2);
    QPalette markerColours = m_marker->palette();
    markerColours.setColor(QPalette::WindowText, QColor(255, 128, 0));
    m_marker->setPalette(markerColours);
    m_marker->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_marker->hide();

    connect(m_cboCurProt, &QComboBox::currentIndexChanged, this, &ProtForm::cboCurProt_Click);
    connect(m_btnPrevious, &QPushButton::clicked, this, &ProtForm::btnPrevious_Click);
    connect(m_btnNext, &QPushButton::clicked, this, &ProtForm::btnNext_Click);
    connect(m_btnManager, &QPushButton::clicked, this, &ProtForm::btn_ProtManager_Click);

    m_performer.SetYield([this] { YieldToWindow(); });
    m_performer.SetBusyHandler([this](bool busy) { SetBusy(busy); });

    // The form's load.
    m_protocolTag = QStringLiteral("-1");
    LoadProtocolList();
    m_btnPrevious->setIcon(style()->standardIcon(QStyle::SP_ArrowBack));
    m_btnNext->setIcon(style()->standardIcon(QStyle::SP_ArrowForward));
    m_btnPrevious->setIconSize(QSize(kIconSize, kIconSize));
    m_btnNext->setIconSize(QSize(kIconSize, kIconSize));
}

ProtForm::~ProtForm() = default;

void ProtForm::SetProtocolManagerOpener(ManagerOpener opener)
{
    managerOpener() = std::move(opener);
}

StepContainer *ProtForm::StepContainer1(int index) const
{
    return index >= 0 && index < StepContainerCount() ? m_elements[static_cast<std::size_t>(index)] : nullptr;
}

QRect ProtForm::StepContainerTwips(int index) const
{
    return index >= 0 && index < StepContainerCount() ? m_places[static_cast<std::size_t>(index)] : QRect();
}

// ------------------------------------------------------------------ list

void ProtForm::LoadProtocolList()
{
    UpdatesOff updates(m_cboCurProt);
    // A combo box selects the first entry added to it by itself; the list's
    // own selection event must not load that protocol, so the filling is
    // silent and only a default protocol ends up selected (and loaded).
    const QSignalBlocker silent(m_cboCurProt);
    Logged(QStringLiteral("ProtForm LoadProtocolList"), [&] {
        m_cboCurProt->clear();
        const auto protocols = UserProtocols();
        for (int i = 1; i <= protocols->Count(); ++i) {
            const auto protocol = protocols->Item(i);
            m_cboCurProt->addItem(protocol->ProtocolName(), i);
            if (protocol->IsDefault()) {
                m_protocolTag = QString::number(i);
                m_cboCurProt->setCurrentIndex(m_cboCurProt->count() - 1);
                LoadProtocolInVisualBox(protocol);
            } else if (m_cboCurProt->currentIndex() == m_cboCurProt->count() - 1) {
                m_cboCurProt->setCurrentIndex(-1);   // chosen by the combo, not by the user
            }
        }
    });
}

void ProtForm::cboCurProt_Click(int entry)
{
    // The list is emptied before it is refilled: no entry, nothing to load.
    if (entry < 0)
        return;
    const int position = m_cboCurProt->itemData(entry).toInt();
    if (position == static_cast<qint16>(m_protocolTag.toInt()))
        return;
    m_protocolTag = QString::number(position);
    Logged(QStringLiteral("ProtForm cboCurProt_Click"),
           [&] { LoadProtocolInVisualBox(UserProtocols()->Item(position)); });
}

void ProtForm::UpdateProtocolView()
{
    Logged(QStringLiteral("ProtForm UpdateProtocolView"), [&] {
        const int entry = m_cboCurProt->currentIndex();
        if (entry < 0)
            throw AppError(381, QStringLiteral("Invalid property array index"));
        const qint16 position = static_cast<qint16>(m_cboCurProt->itemData(entry).toInt());
        m_protocolTag = QString::number(position);
        LoadProtocolInVisualBox(UserProtocols()->Item(position));
    });
}

void ProtForm::RefreshCurrentProtocol()
{
    Logged(QStringLiteral("ProtForm RefreshCurrentProtocol"),
           [&] { LoadProtocolInVisualBox(UserProtocols()->Item(static_cast<qint16>(m_protocolTag.toInt()))); });
}

// ------------------------------------------------------------------ strip

void ProtForm::LoadProtocolInVisualBox(const std::shared_ptr<cProtocolItem> &protocol)
{
    UpdatesOff updates(m_rzProt);
    Logged(QStringLiteral("ProtForm LoadProtocolInVisualBox"), [&] {
        if (!protocol || !protocol->Steps())
            throw AppError(91, QStringLiteral("Object variable or With block variable not set"));
        const auto steps = protocol->Steps();
        const int count = steps->Count();
        // One element per step; element 0 stays even for a protocol without
        // steps, and then shows the other-views step.
        while (StepContainerCount() > std::max(1, count))
            UnloadElement();

        m_loaded = false;
        int k = 0;
        for (const auto &step : *steps) {
            if (k < StepContainerCount())
                BindElement(k, step);
            else
                AddNewStep(step);
            ++k;
        }
        const auto otherViews = MakeOtherViewsStep();
        if (k < StepContainerCount())
            BindElement(k, otherViews);
        else
            AddNewStep(otherViews);
        m_loaded = true;

        const QRect last = m_places.back();
        SetScrollHeight(kStripHeight < last.bottom() + 1 ? last.bottom() + 1 : 0);
        SetStepMarker(qint16(-1));
    });
}

void ProtForm::BindElement(int index, const std::shared_ptr<cProtocolStep> &step)
{
    StepContainer *element = m_elements[static_cast<std::size_t>(index)];
    element->StepControls(0)->Clear();
    element->StepControls(1)->Clear();
    element->SetBackColor(m_strip->palette().color(QPalette::Window));
    element->SetStepItem(step);
    element->show();
}

void ProtForm::AddNewStep(const std::shared_ptr<cProtocolStep> &step)
{
    Logged(QStringLiteral("ProtForm AddNewStep"), [&] {
        const int k = StepContainerCount();
        const QRect previous = m_places.back();
        QRect place(0, 0, m_places.front().width(), m_places.front().height());
        if (k % kThumbsPerRow != 0)
            place.moveTopLeft(QPoint(previous.x() + previous.width() + kThumbGap, previous.y()));
        else
            place.moveTopLeft(QPoint(m_places.front().x(), previous.y() + previous.height() + kThumbGap));

        auto *element = new StepContainer(m_strip);
        element->setObjectName(QStringLiteral("StepContainer1_%1").arg(k));
        element->setCursor(Qt::PointingHandCursor);
        element->hide();
        connect(element, &StepContainer::Click, this, [this, k] { StepContainer1_Click(k); });
        m_elements.push_back(element);
        m_places.push_back(place);
        PlaceElement(k, place);
        element->SetBackColor(m_strip->palette().color(QPalette::Window));
        element->SetStepItem(step);
        element->show();
    });
}

void ProtForm::UnloadElement()
{
    StepContainer *element = m_elements.back();
    m_elements.pop_back();
    m_places.pop_back();
    element->hide();
    element->deleteLater();
}

void ProtForm::ClearProtocolContent()
{
    while (StepContainerCount() > 1) {
        IgnoringErrors([&] { m_elements.back()->StepControls(0)->Clear(); });
        IgnoringErrors([&] { m_elements.back()->StepControls(1)->Clear(); });
        IgnoringErrors([&] { UnloadElement(); });
    }
    IgnoringErrors([&] { m_elements.front()->StepControls(0)->Clear(); });
    IgnoringErrors([&] { m_elements.front()->StepControls(1)->Clear(); });
    IgnoringErrors([&] { m_elements.front()->hide(); });
    m_loaded = false;
}

void ProtForm::PlaceElement(int index, QRect twips)
{
    m_elements[static_cast<std::size_t>(index)]->setGeometry(
        PixelRectFromTwips(twips.x(), twips.y(), twips.width(), twips.height()));
}

void ProtForm::SetScrollHeight(int twips)
{
    m_scrollHeight = twips;
    m_strip->resize(TwipsToPixels(kStripWidth), TwipsToPixels(std::max(twips, kStripHeight)));
    ApplyScroll();
}

void ProtForm::ApplyScroll()
{
    const int highest = m_scrollHeight > kStripHeight ? m_scrollHeight - kStripHeight : 0;
    m_scrollTop = std::clamp(m_scrollTop, 0, highest);
    m_rzProt->verticalScrollBar()->setValue(TwipsToPixels(m_scrollTop));
}

void ProtForm::rz_Prot_MouseWheel(qint16 value)
{
    m_scrollTop += value < 0 ? kWheelStep : -kWheelStep;
    ApplyScroll();
}

bool ProtForm::eventFilter(QObject *watched, QEvent *event)
{
    if (m_stepRunning) {
        switch (event->type()) {
        case QEvent::DeferredDelete:
            if (!HoldsDeletionOf(watched))
                break;
            m_heldDeletes.append(watched);
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::ShortcutOverride:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            // Input that arrives while a step is shown is dropped: a click on
            // the strip would start another step inside this one, and a
            // log-off would unload the viewer and this bar under it.
            return true;
        case QEvent::Close:
            if (qobject_cast<QWindow *>(watched))
                return true;   // the window system's close request, likewise
            break;
        default:
            break;
        }
    }
    if (watched == m_rzProt->viewport() && event->type() == QEvent::Wheel) {
        const int delta = static_cast<QWheelEvent *>(event)->angleDelta().y();
        if (delta != 0)
            rz_Prot_MouseWheel(static_cast<qint16>(std::clamp(delta, -32768, 32767)));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ProtForm::SetStepMarker(qint16 index)
{
    if (index >= 0) {
        m_currentStep = index;
        IgnoringErrors([&] {
            const QRect place = m_places.at(static_cast<std::size_t>(index));
            const double px = kTwipsPerPixel;
            const double left = place.x() - 2 * px, top = place.y() - 2 * px;
            const double width = place.width() + 4 * px, height = place.height() + 4 * px;
            m_marker->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width),
                                  TwipsToPixels(height));
        });
        IgnoringErrors([&] {
            m_marker->raise();
            m_marker->show();
        });
    } else {
        IgnoringErrors([&] { m_marker->hide(); });
        m_currentStep = -1;
    }
}

// ------------------------------------------------------------------ steps

int ProtForm::ElementCount() const
{
    return m_loaded ? StepContainerCount() : 0;
}

std::shared_ptr<cProtocolStep> ProtForm::StepAt(int index) const
{
    if (index < 0 || index >= StepContainerCount())
        throw AppError(340, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    return m_elements[static_cast<std::size_t>(index)]->StepItem();
}

std::shared_ptr<const cProtocolSteps> ProtForm::ChosenProtocolSteps() const
{
    const int entry = m_cboCurProt->currentIndex();
    if (entry < 0)
        throw AppError(381, QStringLiteral("Invalid property array index"));
    return UserProtocols()->Item(m_cboCurProt->itemData(entry).toInt())->Steps();
}

void ProtForm::StepContainer1_Click(int index)
{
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

void ProtForm::YieldToWindow()
{
    QCoreApplication::processEvents();
}

void ProtForm::SetBusy(bool busy)
{
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A step yields to the message queue with this bar's code on the
        // stack: until it is over, no input reaches any window and nothing
        // deleted later takes the bar with it.
        m_stepRunning = true;
        qApp->installEventFilter(this);
        return;
    }
    qApp->removeEventFilter(this);
    m_stepRunning = false;
    QApplication::restoreOverrideCursor();
    const QList<QPointer<QObject>> held = std::exchange(m_heldDeletes, {});
    for (const QPointer<QObject> &object : held)
        if (object)
            object->deleteLater();
}

bool ProtForm::HoldsDeletionOf(QObject *object) const
{
    if (object == this)
        return true;
    const auto *widget = qobject_cast<const QWidget *>(object);
    return widget && (widget->isAncestorOf(this) || isAncestorOf(widget));
}

void ProtForm::btn_ProtManager_Click()
{
    Logged(QStringLiteral("ProtForm btn_ProtManager_Click"), [&] {
        if (managerOpener())
            managerOpener()(m_cboCurProt->currentIndex());
    });
}
