#include "ViewportForm.h"

#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "PopupControl.h"
#include "PresetKeyFilter.h"
#include "SavedPresentationState.h"
#include "StripDropFilter.h"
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
    setWindowFlag(Qt::FramelessWindowHint, true);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
    setDockOptions(QMainWindow::AnimatedDocks);
    gShowAnnotations = true;
    gPanesHidden = false;

    // The screens share the client area half and half, one pixel in from its
    // top-left edge and two from its bottom-right edge.
    auto *screens = new QWidget(this);
    screens->setObjectName(QStringLiteral("screens"));
    auto *row = new QHBoxLayout(screens);
    row->setContentsMargins(1, 1, 2, 2);
    row->setSpacing(0);
    auto *drops = new StripDropFilter(this, [this](int screen, QObject *source) { dv1_DragDrop(screen, source); });
    viewer::DicomViewer *screen[2] = {};
    for (int k = 0; k < 2; ++k) {
        screen[k] = new viewer::DicomViewer(screens);
        screen[k]->setObjectName(QStringLiteral("dv1_%1").arg(k));
        screen[k]->setAcceptDrops(true);
        drops->Watch(screen[k], k);
        row->addWidget(screen[k], 1);
        connect(screen[k], &viewer::DicomViewer::viewerMousePressed, this,
                [this, k](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint point) {
                    dv1_MouseDown(k, button, point);
                });
    }
    setCentralWidget(screens);
    m_screens = std::make_unique<ViewerScreens>(screen[0], screen[1]);

    // The side toolbars reach from top to bottom; the bottom row lies
    // between them.
    setCorner(Qt::TopLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::BottomLeftCorner, Qt::LeftDockWidgetArea);
    setCorner(Qt::TopRightCorner, Qt::RightDockWidgetArea);
    setCorner(Qt::BottomRightCorner, Qt::RightDockWidgetArea);

    static const char *const sides[2] = {"LEFT", "RIGHT"};
    for (int k = 0; k < 2; ++k) {
        // The navigation toolbars hold their side until their commands come.
        auto *toolbar = new QWidget;
        const QString side = QString::fromLatin1(sides[k]);
        toolbar->setObjectName(QStringLiteral("ToolbarForm_") + side);
        toolbar->setProperty("Side", side);
        toolbar->setMinimumWidth(60);
        (new QVBoxLayout(toolbar))->addStretch(1);
        m_toolbars[k] = toolbar;
        QDockWidget *pane = makePane(k == 0 ? QStringLiteral("ToolbarLeftPane") : QStringLiteral("ToolbarRightPane"),
                                     QString(), toolbar);
        auto *noTitle = new QWidget(pane);
        noTitle->setFixedSize(0, 0);
        pane->setTitleBarWidget(noTitle);
        addDockWidget(k == 0 ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea, pane);
    }

    QDockWidget *patient = makePane(QStringLiteral("PatientPaneDock"), QStringLiteral("Patient"), nullptr);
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
    splitDockWidget(patient, protocol, Qt::Horizontal);

    auto *utilities = new viewer::UtilsForm(*m_screens);
    m_utilitiesPane = utilities;
    QDockWidget *utilitiesPane = makePane(QStringLiteral("UtilsPaneDock"), QStringLiteral("Utilities"), utilities);
    splitDockWidget(protocol, utilitiesPane, Qt::Horizontal);

    QDockWidget *views = makePane(QStringLiteral("ViewsPaneDock"), QStringLiteral("Views"), nullptr);
    splitDockWidget(utilitiesPane, views, Qt::Horizontal);
    gViewsPaneId = m_panes.PaneCount();

    InitPopupControl();

    // The window sees the preset keys before its controls do.
    new PresetKeyFilter(this, [this](int preset) { ApplyModalityPreset(preset); });

    resizeDocks({patient}, {175}, Qt::Vertical);
    resizeDocks({patient, protocol, utilitiesPane, views}, {330, 330, 120, 900}, Qt::Horizontal);
}

ViewportForm::~ViewportForm()
{
    if (defaultInstance() == this)
        defaultInstance() = nullptr;
}

QDockWidget *ViewportForm::makePane(const QString &name, const QString &title, QWidget *window)
{
    auto *pane = new QDockWidget(title, this);
    pane->setObjectName(name);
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
    if (m_inShowHidePanes)
        return;
    m_inShowHidePanes = true;
    RunLogged(QStringLiteral("ViewportForm ShowHidePanes"), [&] {
        gPanesHidden = !gPanesHidden;
        for (int id = 1; id <= m_panes.PaneCount(); ++id)
            m_panes.SetHidden(id, gPanesHidden);
        if (!gCurrentUser)
            ThrowObjectNotSet();
        const auto set = gPanesHidden ? gCurrentUser->DarkAnnotations() : gCurrentUser->ScreenAnnotations();
        if (!set)
            ThrowObjectNotSet();
        m_screens->EachImage([&](viewer::ViewerImage &image) { viewer::ApplyAnnotationSet(image, *set); });
        // The docking layout settles before the images are refitted.
        QCoreApplication::processEvents();
        for (int screen = 0; screen < 2; ++screen)
            CustomFormats(screen, dv1(screen)->Rows(), dv1(screen)->Columns());
    });
    m_inShowHidePanes = false;
}

void ViewportForm::ShowPattern()
{
    RunLogged(QStringLiteral("ViewportForm ShowPattern"), [&] {
        const QString path = QDir(ProgramFolder()).filePath(QStringLiteral("res/smpte.dcm"));
        const auto pattern = viewer::ViewerImage::Read(path);
        for (int id = 1; id <= m_panes.PaneCount(); ++id)
            m_panes.SetHidden(id, true);
        for (int screen = 0; screen < 2; ++screen)
            dv1(screen)->AddImage(pattern);
    });
}

void ViewportForm::ApplyModalityPreset(int n)
{
    RunLogged(QStringLiteral("ViewportForm ApplyModalityPreset"), [&] {
        if (!gCurrentUser)
            ThrowObjectNotSet();
        const auto presets = gCurrentUser->ModalityPresets();
        // Stops at the first image whose preset fails; those before keep theirs.
        m_screens->EachImage([&](viewer::ViewerImage &image) {
            const QString modality = GetAttribute(image.Data(), 0x0008, 0x0060, QString());
            if (!presets->Exists(modality))
                return;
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
    static const Tool tools[3] = {
        {108, QRect(QPoint(20, 20), QPoint(68, 68)), "images/icons/popup/contrast.bmp"},     // windowing
        {107, QRect(QPoint(20, 90), QPoint(68, 148)), "images/icons/popup/mag-glass.bmp"},   // magnifier
        {104, QRect(QPoint(20, 150), QPoint(68, 198)), "images/icons/popup/roaming.bmp"}};   // pan
    for (const Tool &tool : tools)
        try {
            m_popup->AddItem(tool.id, tool.area, LoadPopupBitmap(QString::fromLatin1(tool.bitmap)));
        } catch (...) {
        }
    m_popup->resize(90, 250);
    connect(m_popup, &PopupControl::itemClicked, this, [](int id) {
        if (gCurrentUser)
            gCurrentUser->SetMiddleMouseFunction(qint16(id));
    });
}

// ------------------------------------------------------------------ screen events

void ViewportForm::dv1_MouseDown(int index, Qt::MouseButton button, QPoint point)
{
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_MouseDown").arg(index), [&] {
        viewer::DicomViewer *view = dv1(index);
        if (view->ImageCount() == 0)
            return;
        if (button == Qt::RightButton) {
            m_popup->ShowAt(QCursor::pos());
            return;
        }
        const int position = view->HitTest(point);
        const auto image = view->Image(position);   // an empty cell fails here
        if (!image->OutlineShown())
            SelectCell(index, position);
    });
}

void ViewportForm::dv1_DragDrop(int index, QObject *source)
{
    RunLogged(QStringLiteral("ViewportForm dv1(%1)_DragDrop").arg(index), [&] {
        if (!StripDropFilter::IsStripDrag(source))
            return;
        const QString key = source->property("Tag").toString();
        if (IsImageOnDisplay(index, key) > 0)
            return;
        viewer::DicomViewer *view = dv1(index);
        if (view->CellCount() <= view->ImageCount())
            view->RemoveImage(view->ImageCount());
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
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void ViewportForm::Unload()
{
    if (m_unloading)
        return;
    m_unloading = true;
    if (defaultInstance() == this)
        defaultInstance() = nullptr;

    UnloadLoadedWindowsBut(this);

    // Windows hosted in the Views pane belong to others (the open patients).
    m_panes.DetachWindow(gViewsPaneId);
    // The pane forms are the window's own.
    for (QWidget *pane : {m_patientPane.data(), m_protocolPane.data(), m_utilitiesPane.data(),
                          m_toolbars[0].data(), m_toolbars[1].data()})
        delete pane;
    ClearViewports();
    hide();
    deleteLater();
}

void ViewportForm::closeEvent(QCloseEvent *event)
{
    // The window goes only with Unload (log-off, shutdown). Any other close
    // comes from the window manager (Alt+F4) and is refused: a frameless
    // window closed there could never be brought back.
    if (!m_unloading) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void ViewportForm::SetPatientPaneMaker(PaneMaker maker)
{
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
        RecordLoadedWindow(defaultInstance());
    }
    return *defaultInstance();
}

bool ViewportFormLoaded()
{
    return !defaultInstance().isNull();
}

void ViewportForm::SavePresentationState(int screen)
{
    const auto image = GetSelectedImage(screen);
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
    if (gCurrentUser)
        viewer::ResetPresentationState(*image, gCurrentUser->UserDir());
}
