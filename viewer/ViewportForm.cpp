/*
 * Builds and runs the viewer's frameless black main window. Its central area holds two DicomViewer
 * screens side by side, surrounded by dock panes for the two toolbars, patient, protocol,
 * utilities and views. Image operations go through ViewerScreens, mouse and key signals go to
 * ScreenMouseTools, and drops go through StripDropFilter back to dv1_DragDrop. The globals
 * gShowAnnotations, gPanesHidden and gViewsPaneId are shared with other code and reset when a
 * window is built. DefaultViewportForm creates one default instance lazily. That instance only
 * closes through Unload, and the pane makers must be set before it is built, because the
 * constructor reads them once.
 */
#include "ViewportForm.h"
#include "ViewerPane.h"

#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "PopupControl.h"
#include "PresetKeyFilter.h"
#include "SavedPresentationState.h"
#include "ScreenMouseTools.h"
#include "StripDropFilter.h"
#include "ToolbarForm.h"
#include "UtilsForm.h"
#include "ViewerGlobals.h"
#include "ViewerImage.h"

#include <AppError.h>
#include <AppState.h>
#include <DicomUtils.h>
#include <ErrorLog.h>
#include <ProgramFolder.h>
#include <cUser.h>

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {

ViewportForm::PaneMaker &patientPaneMaker()
{
    // A function-local static exists on first use whatever the order of static initialisation. It
    // stays empty until SetPatientPaneMaker is called.
    static ViewportForm::PaneMaker maker;
    return maker;
}

ViewportForm::PaneMaker &protocolPaneMaker()
{
    static ViewportForm::PaneMaker maker;
    return maker;
}

QPointer<ViewportForm> &defaultInstance()
{
    // QPointer becomes null by itself when the form is destroyed, so a deleted default instance is
    // never handed out.
    static QPointer<ViewportForm> form;
    return form;
}

} // namespace

// ------------------------------------------------------------------ window

ViewportForm::ViewportForm(QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("ViewportForm"));
    setWindowTitle(QStringLiteral("Pellinor"));
    setWindowIcon(QApplication::windowIcon());
    // Being frameless is why closeEvent refuses closes that do not come from Unload.
    setWindowFlag(Qt::FramelessWindowHint, true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setDockOptions(QMainWindow::AnimatedDocks);
    // Building a window resets the shared switches: annotations shown, panes visible.
    gShowAnnotations = true;
    gPanesHidden = false;

    // The screens share the client area half and half, one pixel in from its
    // top-left edge and two from its bottom-right edge.
    auto *screens = new QWidget(this);
    screens->setObjectName(QStringLiteral("screens"));
    auto *row = new QHBoxLayout(screens);
    // Margins are given in the order left, top, right, bottom.
    row->setContentsMargins(1, 1, 2, 2);
    row->setSpacing(0);
    auto *drops = new StripDropFilter(this, [this](int screen, QObject *source) { dv1_DragDrop(screen, source); });
    viewer::DicomViewer *screen[2] = {};
    for (int k = 0; k < 2; ++k) {
        screen[k] = new viewer::DicomViewer(screens);
        screen[k]->setObjectName(QStringLiteral("dv1_%1").arg(k));
        screen[k]->setAcceptDrops(true);
        drops->Watch(screen[k], k);
        // The equal stretch factors of 1 split the width into halves.
        row->addWidget(screen[k], 1);
    }
    // The frame's rim is the window's outer pixels in the dark mode, where
    // no pane lies: a drop there goes to the nearest screen.
    drops->WatchFrame(screens, {screen[0], screen[1]});
    setCentralWidget(screens);
    // m_screens must exist before UtilsForm and ScreenMouseTools are made further down, because
    // both take it by reference.
    m_screens = std::make_unique<ViewerScreens>(screen[0], screen[1]);

    // The side toolbars reach from top to bottom; the bottom row lies
    // between them.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    static const char *const sides[2] = {"LEFT", "RIGHT"};
    for (int k = 0; k < 2; ++k) {
        auto *toolbar = new ToolbarForm(*this, QString::fromLatin1(sides[k]));
        m_toolbars[k] = toolbar;
        QDockWidget *pane = makePane(k == 0 ? QStringLiteral("ToolbarLeftPane") : QStringLiteral("ToolbarRightPane"),
                                     QString(), toolbar);
        // A zero-size title bar widget removes the toolbar panes' titles.
        auto *noTitle = new QWidget(pane);
        noTitle->setFixedSize(0, 0);
        pane->setTitleBarWidget(noTitle);
        addDockWidget(k == 0 ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, pane);
    }
    m_toolbars[0]->ShowToolInForce();

    QDockWidget *patient = makePane(QStringLiteral("PatientPaneDock"), QStringLiteral("Patient"), nullptr);
    // Without a maker the pane stays empty but is still docked and counted among the panes.
    if (patientPaneMaker()) {
        m_patientPane = patientPaneMaker()(patient);
        patient->setWidget(m_patientPane);
    }
    addDockWidget(Qt::BottomDockWidgetArea, patient);

    QDockWidget *protocol = makePane(QStringLiteral("ProtocolPaneDock"), QStringLiteral("Protocol"), nullptr);
    if (protocolPaneMaker()) {
        m_protocolPane = protocolPaneMaker()(protocol);
        protocol->setWidget(m_protocolPane);
    }
    // The chain of splits sets the bottom row's order, left to right: patient, protocol,
    // utilities, views.
    splitDockWidget(patient, protocol, Qt::Horizontal);

    auto *utilities = new viewer::UtilsForm(*m_screens);
    m_utilitiesPane = utilities;
    QDockWidget *utilitiesPane = makePane(QStringLiteral("UtilsPaneDock"), QStringLiteral("Utilities"), utilities);
    splitDockWidget(protocol, utilitiesPane, Qt::Horizontal);

    QDockWidget *views = makePane(QStringLiteral("ViewsPaneDock"), QStringLiteral("Views"), nullptr);
    splitDockWidget(utilitiesPane, views, Qt::Horizontal);
    // Pane ids are 1-based in adding order: toolbars 1 and 2, patient 3, protocol 4, utilities 5,
    // so Views gets 6.
    gViewsPaneId = m_panes.PaneCount();
    m_edgePanes = new EdgePanes(*this, m_panes);

    InitPopupControl();

    // ScreenMouseTools takes the popup, so InitPopupControl must run first.
    m_tools = new ScreenMouseTools(*m_screens, m_popup, this);
    for (int k = 0; k < 2; ++k) {
        viewer::DicomViewer *view = dv1(k);
        // Each lambda captures k, so every handler knows which screen sent the event.
        connect(view, &viewer::DicomViewer::viewerMousePressed, this,
                [this, k](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point) {
                    dv1_MouseDown(k, button, shift, point);
                });
        connect(view, &viewer::DicomViewer::viewerMouseMoved, this,
                [this, k](Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint point) {
                    dv1_MouseMove(k, buttons, shift, point);
                });
        connect(view, &viewer::DicomViewer::viewerMouseReleased, this,
                [this, k](Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point) {
                    dv1_MouseUp(k, button, shift, point);
                });
        connect(view, &viewer::DicomViewer::viewerDoubleClicked, this, [this, k](QPoint) { dv1_DblClick(k); });
        connect(view, &viewer::DicomViewer::viewerWheelTurned, this,
                [this, k](int delta, Qt::KeyboardModifiers state, QPoint point) {
                    // dv1_MouseWheel takes the modifiers before the delta, the reverse of the
                    // signal's order.
                    dv1_MouseWheel(k, state, delta, point);
                });
        connect(view, &viewer::DicomViewer::viewerKeyPressed, this,
                [this, k](int key, Qt::KeyboardModifiers shift) { dv1_KeyDown(k, key, shift); });
    }

    // The window sees the preset keys before its controls do.
    new PresetKeyFilter(this, [this](int preset) { ApplyModalityPreset(preset); });

    resizeDocks({patient}, {175}, Qt::Vertical);
    // Sizes are in pixels: a 175-pixel-high bottom row, and the four bottom panes' widths in their
    // row order.
    resizeDocks({patient, protocol, utilitiesPane, views}, {330, 330, 120, 900}, Qt::Horizontal);
}

ViewportForm::~ViewportForm()
{
    // Windows lent to an edge overlay go home before the children go.
    m_edgePanes->Stop();
    // Only this window's own entry is cleared, so a newer default instance is left alone.
    if (defaultInstance() == this)
        defaultInstance() = nullptr;
}

QDockWidget *ViewportForm::makePane(const QString &name, const QString &title, QWidget *window)
{
    auto *pane = new ViewerPane(title, this);
    pane->setObjectName(name);
    // Panes can be moved and floated but have no close button.
    pane->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    if (window)
        pane->setWidget(window);
    m_panes.Add(pane);
    return pane;
}

QDockWidget *ViewportForm::ViewsPane() const
{
    return m_panes.Pane(gViewsPaneId);
}

// ------------------------------------------------------------------ switches

void ViewportForm::ShowHideAnnotations()
{
    gShowAnnotations = !gShowAnnotations;
    m_screens->EachImage([](viewer::ViewerImage &image) {
        try {
            image.SetLabelsVisible(gShowAnnotations);
        } catch (...) {
            // The other images still follow the switch.
        }
    });
}

void ViewportForm::ShowHidePanes()
{
    // The processEvents call below can deliver another toggle while this one runs; the flag turns
    // it away.
    if (m_inShowHidePanes)
        return;
    m_inShowHidePanes = true;
    RunLogged(QStringLiteral("ViewportForm ShowHidePanes"), [&] {
        gPanesHidden = !gPanesHidden;
        // A pane shown over the images (the toolbar whose button this may
        // be) goes back to its dock first.
        m_edgePanes->Stop();
        // Ids run from 1 to PaneCount inclusive, so every pane, toolbars included, follows the
        // switch.
        for (int id = 1; id <= m_panes.PaneCount(); ++id)
            m_panes.SetHidden(id, gPanesHidden);
        // Edge overlays run only while the panes are hidden.
        if (gPanesHidden)
            m_edgePanes->Start();
        applyAnnotationSetInForce();
        // The docking layout settles before the images are refitted.
        QCoreApplication::processEvents();
        for (int screen = 0; screen < 2; ++screen)
            CustomFormats(screen, dv1(screen)->Rows(), dv1(screen)->Columns());
    });
    m_inShowHidePanes = false;
}

void ViewportForm::applyAnnotationSetInForce()
{
    if (!gCurrentUser)
        ThrowObjectNotSet();
    // Hidden panes (the dark mode) use the dark annotation set; otherwise the on-screen set is
    // used.
    const auto set = gPanesHidden ? gCurrentUser->DarkAnnotations() : gCurrentUser->ScreenAnnotations();
    if (!set)
        ThrowObjectNotSet();
    m_screens->EachImage([&](viewer::ViewerImage &image) { viewer::ApplyAnnotationSet(image, *set); });
}

void ViewportForm::ShowPattern()
{
    RunLogged(QStringLiteral("ViewportForm ShowPattern"), [&] {
        const QString path = QDir(ProgramFolder()).filePath(QStringLiteral("res/smpte.dcm"));
        // The pattern is read before the panes are hidden, so a failed read leaves the layout as
        // it was.
        const auto pattern = viewer::ViewerImage::Read(path);
        // Nothing slides out over the pattern.
        m_edgePanes->Stop();
        for (int id = 1; id <= m_panes.PaneCount(); ++id)
            m_panes.SetHidden(id, true);
        for (int screen = 0; screen < 2; ++screen)
            dv1(screen)->AddImage(pattern);
    });
}

void ViewportForm::RestorePanes()
{
    m_edgePanes->Stop();
    // Panes are always shown again, but the annotation set changes only if the panes had been
    // hidden by the switch.
    for (int id = 1; id <= m_panes.PaneCount(); ++id)
        m_panes.SetHidden(id, false);
    if (!gPanesHidden)
        return;
    gPanesHidden = false;
    RunLogged(QStringLiteral("ViewportForm RestorePanes"), [&] { applyAnnotationSetInForce(); });
}

void ViewportForm::ApplyModalityPreset(int n)
{
    RunLogged(QStringLiteral("ViewportForm ApplyModalityPreset"), [&] {
        if (!gCurrentUser)
            ThrowObjectNotSet();
        const auto presets = gCurrentUser->ModalityPresets();
        // Stops at the first image whose preset fails; those before keep theirs.
        m_screens->EachImage([&](viewer::ViewerImage &image) {
            // Tag (0008,0060) is the DICOM Modality. Images whose modality is absent or has no
            // preset are skipped.
            const QString modality = GetAttribute(image.Data(), 0x0008, 0x0060, QString());
            if (!presets->Exists(modality))
                return;
            // n selects which window values of that modality's preset are applied, and the width
            // is set before the level.
            const auto preset = presets->Item(modality)->WindowValues()->Item(n);
            image.SetWindowWidth(preset->WindowWidth());
            image.SetWindowLevel(preset->WindowLevel());
        });
    });
}

void ViewportForm::InitPopupControl()
{
    // Errors leave an item out and the others are still made.
    m_popup = new PopupControl(this);
    try {
        m_popup->AddBackground(QRect(QPoint(0, 0), QPoint(90, 250)), QColor(0, 0, 0), QColor(150, 150, 150));
    } catch (...) {
    }
    struct Tool
    {
        int id;
        QRect area;
        const char *bitmap;
    };
    // The id is what itemClicked reports, and it becomes the user's middle mouse function.
    static const Tool tools[3] = {
        {108, QRect(QPoint(20, 20), QPoint(68, 68)), "images/icons/popup/contrast.bmp"},     // windowing
        {107, QRect(QPoint(20, 90), QPoint(68, 148)), "images/icons/popup/mag-glass.bmp"},   // magnifier
        {104, QRect(QPoint(20, 150), QPoint(68, 198)), "images/icons/popup/roaming.bmp"}};   // pan
    for (const Tool &tool : tools)
        try {
            m_popup->AddItem(tool.id, tool.area, LoadPopupBitmap(QString::fromLatin1(tool.bitmap)));
        } catch (...) {
        }
    // The popup takes the same 90 by 250 size as its background rectangle.
    m_popup->resize(90, 250);
    connect(m_popup, &PopupControl::itemClicked, this, [](int id) {
        // A click with no logged-in user changes nothing.
        if (gCurrentUser)
            gCurrentUser->SetMiddleMouseFunction(qint16(id));
    });
}

// ------------------------------------------------------------------ screen events

void ViewportForm::dv1_MouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point)
{
    // Every screen event is forwarded to ScreenMouseTools with the index of the screen it came
    // from.
    m_tools->MouseDown(index, button, shift, point);
}

void ViewportForm::dv1_MouseMove(int index, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint point)
{
    m_tools->MouseMove(index, buttons, shift, point);
}

void ViewportForm::dv1_MouseUp(int index, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point)
{
    m_tools->MouseUp(index, button, shift, point);
}

void ViewportForm::dv1_DblClick(int index)
{
    m_tools->DblClick(index);
}

void ViewportForm::dv1_MouseWheel(int index, Qt::KeyboardModifiers state, int delta, QPoint point)
{
    m_tools->MouseWheel(index, state, delta, point);
}

void ViewportForm::dv1_KeyDown(int index, int key, Qt::KeyboardModifiers shift)
{
    m_tools->KeyDown(index, key, shift);
}

void ViewportForm::InitOnScreenLabel(int tool)
{
    m_tools->InitOnScreenLabel(tool);
}

void ViewportForm::ClearLabelSelection()
{
    m_tools->ClearLabelSelection();
}

void ViewportForm::dv1_DragDrop(int index, QObject *source)
{
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_DragDrop").arg(index), [&] {
        // Only drags from the image strip are taken; their image key is the source's "Tag"
        // property.
        if (!StripDropFilter::IsStripDrag(source))
            return;
        const QString key = source->property("Tag").toString();
        // An image already on this screen is not added a second time.
        if (IsImageOnDisplay(index, key) > 0)
            return;
        viewer::DicomViewer *view = dv1(index);
        // When every cell is taken, the last image makes room: on a 2x2 grid holding 4 images, the
        // fourth goes and the dropped one takes its place.
        if (view->CellCount() <= view->ImageCount())
            view->RemoveImage(view->ImageCount());
        // Passing clearFirst 0 and no view port makes the dropped image be appended and fitted
        // only.
        ShowImage(index, key, 0, nullptr);
    });
}

// ------------------------------------------------------------------ lifetime

void ViewportForm::BringToFront()
{
    // The window manager may have minimised or hidden it: it comes back as
    // it was placed, maximised on its monitor.
    if (isMinimized() || isHidden())
        showMaximized();
    // The window is raised and activated even when it was already visible.
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void ViewportForm::Unload()
{
    // The flag stops a second Unload, and it lets closeEvent accept the close this unload causes.
    if (m_unloading)
        return;
    m_unloading = true;
    // The default entry is cleared first, so DefaultViewportForm called from here on builds a new
    // window.
    if (defaultInstance() == this)
        defaultInstance() = nullptr;
    m_edgePanes->Stop();

    UnloadLoadedWindowsBut(this);

    // Windows hosted in the Views pane belong to others (the open patients).
    m_panes.DetachWindow(gViewsPaneId);
    // The pane forms are the window's own.
    for (QWidget *pane : {m_patientPane.data(), m_protocolPane.data(), m_utilitiesPane.data(),
                          static_cast<QWidget *>(m_toolbars[0].data()), static_cast<QWidget *>(m_toolbars[1].data())})
        delete pane;
    ClearViewports();
    hide();
    // deleteLater defers destruction to the event loop, where the destructor stops the edge panes
    // again.
    deleteLater();
}

void ViewportForm::closeEvent(QCloseEvent *event)
{
    // The window goes only with Unload (log-off, shutdown). Any other close
    // comes from the window manager (Alt+F4) and is refused: a frameless
    // window closed there could never be brought back.
    if (!m_unloading) {
        // An ignored close event keeps the window open.
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void ViewportForm::SetPatientPaneMaker(PaneMaker maker)
{
    // The new maker affects only windows built after this call.
    patientPaneMaker() = std::move(maker);
}

void ViewportForm::SetProtocolPaneMaker(PaneMaker maker)
{
    protocolPaneMaker() = std::move(maker);
}

ViewportForm &DefaultViewportForm()
{
    if (!defaultInstance()) {
        defaultInstance() = new ViewportForm;
        // The new default window is registered with RecordLoadedWindow right after it is made.
        RecordLoadedWindow(defaultInstance());
    }
    return *defaultInstance();
}

bool ViewportFormLoaded()
{
    // True only while a default instance exists.
    return !defaultInstance().isNull();
}

void ViewportForm::SavePresentationState(int screen)
{
    const auto image = GetSelectedImage(screen);
    // Without an image or a user this returns silently, unlike ResetPresentationState, which logs
    // a missing image.
    if (!image || !gCurrentUser)
        return;
    viewer::SavePresentationState(*image, gCurrentUser->UserDir());
}

void ViewportForm::ResetPresentationState(int screen)
{
    const auto image = GetSelectedImage(screen);
    if (!image) {
        LogError(ErrorNumber::Dicom, QStringLiteral("No image is selected"),
                 QStringLiteral("ViewportForm ResetPresentationState"));
        return;
    }
    // The reset uses the current user's directory and is skipped without a user.
    if (gCurrentUser)
        viewer::ResetPresentationState(*image, gCurrentUser->UserDir());
}
