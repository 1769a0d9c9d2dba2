#include "ViewportForm.h"

#include "DicomViewer.h"
#include "ImageAnnotations.h"
#include "ImageAnnotationsBinding.h"
#include "PopupControl.h"
#include "ViewPortPlacement.h"
#include "ViewerGlobals.h"
#include "ViewerImage.h"

#include <AppError.h>
#include <AppState.h>
#include <DicomUid.h>
#include <DicomUtils.h>
#include <ErrorLog.h>
#include <PatternDisplay.h>
#include <ProgramFolder.h>
#include <cUser.h>
#include <cViewPort.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QCursor>
#include <QMetaObject>

#include <exception>

int gViewsPaneId = 0;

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

AppError noObject()
{
    constexpr int kObjectNotSet = 91;
    return AppError(kObjectNotSet, QStringLiteral("Object variable or With block variable not set"));
}

// The three fields of an image key; a fourth (the strip's view) is ignored.
struct ImageKey
{
    QString patientId;
    QString studyUid;
    QString imageUid;
};

ImageKey splitKey(const QString &key)
{
    const QStringList fields = key.split(QLatin1Char(';'));
    return ImageKey{fields.value(0), fields.value(1), fields.value(2)};
}

// The annotation labels follow window and zoom by themselves; this makes
// sure the zoom label shows the zoom just set even when nothing else moved.
void refreshZoomLabel(viewer::ViewerImage &image)
{
    if (auto *binding = viewer::ImageAnnotationsBinding::Of(image))
        binding->Refresh();
}

// Fit-to-cell chooses zoom and scroll; they are then kept as the image's own,
// so later zooming and panning start from the fitted view.
void freezeFittedView(viewer::ViewerImage &image)
{
    image.SetFitToCell(true);
    const double zoom = image.FittedZoom();
    const double scrollX = image.FittedScrollX();
    const double scrollY = image.FittedScrollY();
    image.SetFitToCell(false);
    image.SetScrollX(scrollX);
    image.SetScrollY(scrollY);
    image.SetZoom(zoom);
}

QPointer<ViewportForm> &defaultInstance()
{
    static QPointer<ViewportForm> form;
    return form;
}

QList<QPointer<QWidget>> &loadedWindows()
{
    static QList<QPointer<QWidget>> windows;
    return windows;
}

template <class F>
void ignoringErrors(F step)
{
    try {
        step();
    } catch (...) {
        // The viewer's clearing and unloading go on whatever a step meets.
    }
}

} // namespace

// ------------------------------------------------------------------ panes

int DockingPaneManager::add(QDockWidget *pane)
{
    m_panes.append(pane);
    return static_cast<int>(m_panes.size());
}

QDockWidget *DockingPaneManager::Pane(int id) const
{
    return id >= 1 && id <= PaneCount() ? m_panes[id - 1].data() : nullptr;
}

void DockingPaneManager::SetHidden(int id, bool hidden)
{
    if (QDockWidget *pane = Pane(id))
        pane->setVisible(!hidden);
}

bool DockingPaneManager::IsHidden(int id) const
{
    const QDockWidget *pane = Pane(id);
    return !pane || pane->isHidden();
}

void DockingPaneManager::AttachWindow(int id, QWidget *window)
{
    QDockWidget *pane = Pane(id);
    if (!pane)
        throw AppError(CollectionError::OutOfRange, QStringLiteral("No docking pane with id %1").arg(id));
    QWidget *previous = pane->widget();
    if (previous == window)
        return;
    if (previous) {
        // The replaced window is its owner's; the pane only lends it a place.
        previous->hide();
        previous->setParent(nullptr);
    }
    pane->setWidget(window);
    if (window)
        window->show();
}

QWidget *DockingPaneManager::AttachedWindow(int id) const
{
    const QDockWidget *pane = Pane(id);
    return pane ? pane->widget() : nullptr;
}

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
    for (int k = 0; k < 2; ++k) {
        m_screens[k] = new viewer::DicomViewer(screens);
        m_screens[k]->setObjectName(QStringLiteral("dv1_%1").arg(k));
        m_screens[k]->setAcceptDrops(true);
        m_screens[k]->installEventFilter(this);
        row->addWidget(m_screens[k], 1);
        connect(m_screens[k], &viewer::DicomViewer::viewerMousePressed, this,
                [this, k](Qt::MouseButton button, Qt::KeyboardModifiers, QPoint point) {
                    dv1_MouseDown(k, button, point);
                });
    }
    setCentralWidget(screens);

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

    // The utilities pane keeps its place until print and the utilities come.
    auto *utilities = new QWidget;
    utilities->setObjectName(QStringLiteral("UtilsForm"));
    m_utilitiesPane = utilities;
    QDockWidget *utilitiesPane = makePane(QStringLiteral("UtilsPaneDock"), QStringLiteral("Utilities"), utilities);
    splitDockWidget(protocol, utilitiesPane, Qt::Horizontal);

    QDockWidget *views = makePane(QStringLiteral("ViewsPaneDock"), QStringLiteral("Views"), nullptr);
    splitDockWidget(utilitiesPane, views, Qt::Horizontal);
    gViewsPaneId = m_panes.PaneCount();

    InitPopupControl();

    // The window sees the preset keys before its controls do.
    qApp->installEventFilter(this);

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
    m_panes.add(pane);
    return pane;
}

viewer::DicomViewer *ViewportForm::dv1(int index) const
{
    if (index < 0 || index > 1)
        throw AppError(CollectionError::OutOfRange, QStringLiteral("Control array element '%1' doesn't exist").arg(index));
    return m_screens[index];
}

QDockWidget *ViewportForm::ViewsPane() const
{
    return m_panes.Pane(gViewsPaneId);
}

// ------------------------------------------------------------------ showing images

void ViewportForm::ShowImage(int screen, const QString &key, long clearFirst, const cViewPort *viewPort)
{
    RunLogged(QStringLiteral("ViewPortForm ShowImage"), [&] {
        const ImageKey parts = splitKey(key);
        // The key may come from received data: only valid UIDs become a path.
        RequireValidDicomUid(parts.studyUid, QStringLiteral("Study Instance UID"));
        RequireValidDicomUid(parts.imageUid, QStringLiteral("SOP Instance UID"));
        if (!gCurrentUser)
            throw noObject();
        const QString folder = JoinPathComponent(JoinPathComponent(gCurrentUser->UserDir(), QStringLiteral("images")),
                                                 parts.studyUid);
        const QString path = JoinPathComponent(folder, parts.imageUid + QStringLiteral(".dcm"));
        viewer::DicomViewer *view = dv1(screen);
        const auto fresh = viewer::ViewerImage::Read(path);

        // Dressed for the cell it is about to take.
        const QSize cell = clearFirst == 1 ? view->size() : view->CellRectAt(0).size();
        viewer::CreateImageAnnotations(*fresh, false, cell);

        if (clearFirst == 1) {
            view->ClearImages();
            view->SetGrid(1, 1);
        }
        view->AddImage(fresh);
        const auto image = view->Image(view->ImageCount());

        image->SetRedraw(false);
        freezeFittedView(*image);
        if (viewPort) {
            if (viewPort->InverseVideo())
                image->SetWindowWidth(-image->WindowWidth());
            if (viewPort->FlipState())
                image->SetFlipState(1);
            const int zoomCode = viewPort->Zoom();
            if (zoomCode > 0) {
                if (zoomCode == ZoomCode::ZoomX2)
                    image->SetZoom(2.0 * image->Zoom());
                else if (zoomCode == ZoomCode::FullResolution)
                    image->SetZoom(1.0);
                // Placed in its own cell, so it holds for grids of several cells.
                const QPointF scroll = viewer::ViewPortScroll(image->Columns(), image->Rows(), image->SideCode(),
                                                              image->Zoom(), image->ScrollX(), image->CellSize());
                image->SetScrollY(scroll.y());
                image->SetScrollX(scroll.x());
            }
        }
        image->SetQuality(viewer::DisplayQuality::Rest);
        refreshZoomLabel(*image);
        for (int i = 0; i < 16; ++i)
            if (image->HasOverlayData(i))
                image->SetOverlayVisible(i, true);
        image->SetRedraw(true);
    });
}

void ViewportForm::ClearViewports()
{
    for (viewer::DicomViewer *screen : m_screens) {
        ignoringErrors([&] { screen->ClearSelection(); });
        ignoringErrors([&] { screen->ClearImages(); });
    }
}

std::shared_ptr<viewer::ViewerImage> ViewportForm::GetSelectedImage(int screen) const
{
    try {
        for (const viewer::DicomViewer *view : m_screens)
            if (auto selected = view->SelectedImage())
                return selected;
        const viewer::DicomViewer *view = dv1(screen);
        if (view->ImageCount() > 0)
            return view->CurrentImage();
    } catch (...) {
        // No image to act on.
    }
    return nullptr;
}

int ViewportForm::GetSelectedScreen() const
{
    return SelectedCell(0) != -1 ? 0 : SelectedCell(1) != -1 ? 1 : 0;
}

int ViewportForm::IsImageOnDisplay(int screen, const QString &key) const
{
    int found = 0;
    RunLogged(QStringLiteral("ViewPortForm IsImageOnDisplay"), [&] {
        const ImageKey parts = splitKey(key);
        const auto &lookup = viewer::InstalledOpenImageLookup();
        if (!lookup || !lookup(parts.patientId, parts.studyUid, parts.imageUid))
            throw AppError(CollectionError::OutOfRange,
                           QStringLiteral("Image %1 is not among the open patients' images").arg(parts.imageUid));
        const viewer::DicomViewer *view = dv1(screen);
        for (int i = 1; i <= view->ImageCount(); ++i)
            if (view->Image(i)->Data().InstanceUID().value_or(QString()) == parts.imageUid) {
                found = i;
                return;
            }
    });
    return found;
}

// ------------------------------------------------------------------ commands

void ViewportForm::FlipImage(int screen, long direction)
{
    const auto image = GetSelectedImage(screen);
    if (!image)
        return;
    if (direction == 1)
        image->SetFlipState(image->FlipState() ^ 2);
    else if (direction == 2)
        image->SetFlipState(image->FlipState() ^ 1);
}

void ViewportForm::RotateImage(int screen, long direction)
{
    const auto image = GetSelectedImage(screen);
    if (!image)
        return;
    if (direction == 1)
        image->SetRotateState((image->RotateState() + 1) % 4);
    else if (direction == 3)
        image->SetRotateState((image->RotateState() + 3) % 4);
}

void ViewportForm::InvertImage(int screen)
{
    if (const auto image = GetSelectedImage(screen))
        image->SetWindowWidth(-image->WindowWidth());
}

void ViewportForm::ResetImage(int screen, std::shared_ptr<viewer::ViewerImage> image)
{
    if (!image)
        image = GetSelectedImage(screen);
    if (!image)
        return;
    try {
        // One drawing for the whole reset.
        image->SetRedraw(false);
        image->SetRotateState(0);
        image->SetFlipState(0);
        image->ResetDisplayValues();
        freezeFittedView(*image);
        refreshZoomLabel(*image);
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("ViewportForm ResetImage"));
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), QStringLiteral("ViewportForm ResetImage"));
    }
    // Drawing goes on whatever step failed, so the image never freezes.
    image->SetRedraw(true);
}

void ViewportForm::FitImage(viewer::ViewerImage &image)
{
    const bool redraw = image.Redraw();
    image.SetRedraw(false);
    freezeFittedView(image);
    refreshZoomLabel(image);
    image.SetRedraw(redraw);
}

void ViewportForm::CustomFormats(int screen, long rows, long columns)
{
    RunLogged(QStringLiteral("ViewportForm CustomFormats"), [&] {
        viewer::DicomViewer *view = dv1(screen);
        view->SetGrid(int(rows), int(columns));
        for (int i = 1; i <= view->ImageCount(); ++i)
            ResetImage(screen, view->Image(i));
    });
}

void ViewportForm::ClearLabels(int screen)
{
    RunLogged(QStringLiteral("ViewportForm ClearLabels"), [&] {
        const auto image = GetSelectedImage(screen);
        if (!image)
            throw noObject();
        viewer::ViewerLabels &labels = image->Labels();
        const QString annotation = viewer::AnnotationTag();
        for (int k = labels.Count(); k >= 1; --k)
            if (labels.Item(k)->Tag() != annotation)
                labels.Remove(k);
        const auto *binding = viewer::ImageAnnotationsBinding::Of(*image);
        for (int line = 0; line < 3; ++line) {
            std::shared_ptr<viewer::ViewerLabel> label =
                binding ? binding->Label(viewer::AnnotationLabel::FirstMeasure + line) : nullptr;
            if (!label)
                label = labels.Item(gMeasureLabelIndex + line);   // throws when there is none
            label->SetText(QString());
        }
        image->Refresh();
    });
}

// ------------------------------------------------------------------ selection

int ViewportForm::SelectedCell(int screen) const
{
    const int position = dv1(screen)->SelectedPosition();
    return position > 0 ? position : -1;
}

void ViewportForm::SelectCell(int screen, int position)
{
    const auto image = dv1(screen)->Image(position);   // throws for an empty cell
    for (viewer::DicomViewer *view : m_screens)
        view->ClearSelection();
    dv1(screen)->SetSelectedImage(image);
}

// ------------------------------------------------------------------ switches

void ViewportForm::eachImage(const std::function<void(viewer::ViewerImage &)> &step) const
{
    for (const viewer::DicomViewer *view : m_screens)
        for (int i = 1; i <= view->ImageCount(); ++i)
            step(*view->Image(i));
}

void ViewportForm::ShowHideAnnotations()
{
    gShowAnnotations = !gShowAnnotations;
    eachImage([](viewer::ViewerImage &image) { ignoringErrors([&] { image.SetLabelsVisible(gShowAnnotations); }); });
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
            throw noObject();
        const auto set = gPanesHidden ? gCurrentUser->DarkAnnotations() : gCurrentUser->ScreenAnnotations();
        if (!set)
            throw noObject();
        eachImage([&](viewer::ViewerImage &image) { viewer::ApplyAnnotationSet(image, *set); });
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
        for (viewer::DicomViewer *screen : m_screens)
            screen->AddImage(pattern);
    });
}

void ViewportForm::ApplyModalityPreset(int n)
{
    RunLogged(QStringLiteral("ViewportForm ApplyModalityPreset"), [&] {
        if (!gCurrentUser)
            throw noObject();
        const auto presets = gCurrentUser->ModalityPresets();
        // Stops at the first image whose preset fails; those before keep theirs.
        eachImage([&](viewer::ViewerImage &image) {
            const QString modality = GetAttribute(image.Data(), 0x0008, 0x0060, QString());
            if (!presets->Exists(modality))
                return;
            const auto preset = presets->Item(modality)->WindowValues()->Item(n);
            image.SetWindowWidth(preset->WindowWidth());
            image.SetWindowLevel(preset->WindowLevel());
        });
    });
}

void ViewportForm::keyReleaseEvent(QKeyEvent *event)
{
    if (event->key() >= Qt::Key_F5 && event->key() <= Qt::Key_F10) {
        ApplyModalityPreset(event->key() - Qt::Key_F5 + 1);
        event->accept();
        return;
    }
    QMainWindow::keyReleaseEvent(event);
}

void ViewportForm::InitPopupControl()
{
    // Errors leave an item out and the others are still made.
    m_popup = new PopupControl(this);
    ignoringErrors([&] { m_popup->AddBackground(QRect(QPoint(0, 0), QPoint(90, 250)), QColor(0, 0, 0), QColor(150, 150, 150)); });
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
        ignoringErrors([&] { m_popup->AddItem(tool.id, tool.area, LoadPopupBitmap(QString::fromLatin1(tool.bitmap))); });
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
        if (!source || source->objectName() != QLatin1String("pb_drag"))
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

bool ViewportForm::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this && key->key() >= Qt::Key_F5 && key->key() <= Qt::Key_F10) {
            ApplyModalityPreset(key->key() - Qt::Key_F5 + 1);
            return true;
        }
        return QMainWindow::eventFilter(watched, event);
    }
    const int index = watched == m_screens[0] ? 0 : watched == m_screens[1] ? 1 : -1;
    if (index < 0)
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto *drag = static_cast<QDropEvent *>(event);
        const QObject *source = drag->source();
        if (source && source->objectName() == QLatin1String("pb_drag")) {
            drag->acceptProposedAction();
            return true;
        }
        return false;
    }
    case QEvent::Drop: {
        auto *drop = static_cast<QDropEvent *>(event);
        drop->acceptProposedAction();
        dv1_DragDrop(index, drop->source());
        return true;
    }
    default:
        return QMainWindow::eventFilter(watched, event);
    }
}

void ViewportForm::BringToFront()
{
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

    // Most recently loaded first; the login window (the first of the run)
    // and the viewer itself stay for the end.
    const QList<QWidget *> windows = LoadedWindows();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QWidget *window = *it;
        if (window == this || window->objectName() == QLatin1String("SplashForm"))
            continue;
        ignoringErrors([&] {
            if (window->metaObject()->indexOfMethod("Unload()") >= 0) {
                QMetaObject::invokeMethod(window, "Unload", Qt::DirectConnection);
            } else {
                window->hide();
                window->deleteLater();
            }
        });
    }
    // What stays listed is the login window alone.
    loadedWindows().removeIf([](const QPointer<QWidget> &w) {
        return !w || w->objectName() != QLatin1String("SplashForm");
    });

    ignoringErrors([&] {
        for (int id = 1; id <= m_panes.PaneCount(); ++id)
            if (QDockWidget *pane = m_panes.Pane(id); pane && id == gViewsPaneId && pane->widget()) {
                // Windows hosted here belong to others (the open patients).
                QWidget *hosted = pane->widget();
                hosted->hide();
                hosted->setParent(nullptr);
            }
    });
    ignoringErrors([&] { delete m_patientPane.data(); });
    ignoringErrors([&] { delete m_protocolPane.data(); });
    ignoringErrors([&] { delete m_utilitiesPane.data(); });
    for (const QPointer<QWidget> &toolbar : m_toolbars)
        ignoringErrors([&] { delete toolbar.data(); });
    ClearViewports();
    hide();
    deleteLater();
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

void RecordLoadedWindow(QWidget *window)
{
    auto &windows = loadedWindows();
    windows.removeAll(QPointer<QWidget>());
    if (!windows.contains(QPointer<QWidget>(window)))
        windows.append(window);
}

QList<QWidget *> LoadedWindows()
{
    QList<QWidget *> result;
    for (const QPointer<QWidget> &window : loadedWindows())
        if (window)
            result.append(window);
    return result;
}

namespace {

class ViewerPatternDisplay : public PatternDisplay
{
public:
    void ShowPattern() override { DefaultViewportForm().ShowPattern(); }
    void ClearViewports() override { DefaultViewportForm().ClearViewports(); }
    int DockingPaneCount() override { return DefaultViewportForm().PaneManager().PaneCount(); }
    void SetDockingPaneHidden(int pane, bool hidden) override
    {
        DefaultViewportForm().PaneManager().SetHidden(pane, hidden);
    }
};

} // namespace

void InstallViewerPatternDisplay()
{
    SetPatternDisplay(std::make_unique<ViewerPatternDisplay>());
}
