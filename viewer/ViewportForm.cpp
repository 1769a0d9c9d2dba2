#include "ViewportForm.h"

#include "DicomViewer.h"
#include "ViewerImage.h"

#include <AppError.h>
#include <ErrorLog.h>
#include <PatternDisplay.h>
#include <ProgramFolder.h>

#include <QApplication>
#include <QDir>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaObject>
#include <QToolBar>

#include <exception>

int gViewsPaneId = 0;

namespace {

ViewportForm::PaneMaker &patientPaneMaker()
{
    static ViewportForm::PaneMaker maker;
    return maker;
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
    setWindowTitle(QStringLiteral("Pellinor Viewer"));
    setWindowIcon(QApplication::windowIcon());
    setDockOptions(QMainWindow::AllowTabbedDocks | QMainWindow::AnimatedDocks);

    auto *screens = new QWidget(this);
    screens->setObjectName(QStringLiteral("screens"));
    auto *row = new QHBoxLayout(screens);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int k = 0; k < 2; ++k) {
        m_screens[k] = new viewer::DicomViewer(screens);
        m_screens[k]->setObjectName(QStringLiteral("dv1_%1").arg(k));
        row->addWidget(m_screens[k], 1);
    }
    setCentralWidget(screens);

    QDockWidget *patient = makePane(QStringLiteral("PatientPaneDock"), QStringLiteral("Patient"), Qt::LeftDockWidgetArea);
    if (patientPaneMaker()) {
        m_patientPane = patientPaneMaker()(patient);
        patient->setWidget(m_patientPane);
    }
    QDockWidget *views = makePane(QStringLiteral("ViewsPaneDock"), QStringLiteral("Views"), Qt::LeftDockWidgetArea);
    gViewsPaneId = m_panes.PaneCount();
    Q_UNUSED(views);
    makePane(QStringLiteral("ProtocolPaneDock"), QStringLiteral("Protocol"), Qt::LeftDockWidgetArea);
    makePane(QStringLiteral("UtilsPaneDock"), QStringLiteral("Utilities"), Qt::LeftDockWidgetArea);

    for (const QString &name : {QStringLiteral("ToolbarLeft"), QStringLiteral("ToolbarRight")}) {
        auto *bar = new QToolBar(name, this);
        bar->setObjectName(name);
        addToolBar(Qt::TopToolBarArea, bar);
    }
}

ViewportForm::~ViewportForm()
{
    if (defaultInstance() == this)
        defaultInstance() = nullptr;
}

QDockWidget *ViewportForm::makePane(const QString &name, const QString &title, Qt::DockWidgetArea area)
{
    auto *pane = new QDockWidget(title, this);
    pane->setObjectName(name);
    pane->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
    addDockWidget(area, pane);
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

void ViewportForm::ClearViewports()
{
    for (viewer::DicomViewer *screen : m_screens) {
        ignoringErrors([&] { screen->ClearSelection(); });
        ignoringErrors([&] { screen->ClearImages(); });
    }
}

void ViewportForm::ShowPattern()
{
    try {
        const QString path = QDir(ProgramFolder()).filePath(QStringLiteral("res/smpte.dcm"));
        const auto pattern = viewer::ViewerImage::Read(path);
        for (int id = 1; id <= m_panes.PaneCount(); ++id)
            m_panes.SetHidden(id, true);
        for (viewer::DicomViewer *screen : m_screens)
            screen->AddImage(pattern);
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("ViewportForm ShowPattern"));
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), QStringLiteral("ViewportForm ShowPattern"));
    }
}

std::shared_ptr<viewer::ViewerImage> ViewportForm::GetSelectedImage(int screen) const
{
    const viewer::DicomViewer *viewer = dv1(screen);
    if (auto selected = viewer->SelectedImage())
        return selected;
    if (viewer->ImageCount() > 0)
        return viewer->CurrentImage();
    return nullptr;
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
            if (QDockWidget *pane = m_panes.Pane(id); pane && pane->widget() && pane->widget() != m_patientPane) {
                // Windows hosted here belong to others (the open patients).
                QWidget *hosted = pane->widget();
                hosted->hide();
                hosted->setParent(nullptr);
            }
    });
    ignoringErrors([&] { delete m_patientPane.data(); });
    ClearViewports();
    hide();
    deleteLater();
}

void ViewportForm::SetPatientPaneMaker(PaneMaker maker)
{
    patientPaneMaker() = std::move(maker);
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
