#pragma once

#include <QList>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QDockWidget;

namespace viewer {
class DicomViewer;
class ViewerImage;
}

// The viewer's docking panes, 1-based by pane id, in the order made.
class DockingPaneManager
{
public:
    int PaneCount() const { return static_cast<int>(m_panes.size()); }
    // Null for an id that is not held.
    QDockWidget *Pane(int id) const;
    void SetHidden(int id, bool hidden);
    bool IsHidden(int id) const;
    // Hosts `window` in the pane, replacing the window shown there before;
    // the replaced window is taken out of the pane, not destroyed (it belongs
    // to whoever made it).
    void AttachWindow(int id, QWidget *window);
    QWidget *AttachedWindow(int id) const;

private:
    friend class ViewportForm;
    int add(QDockWidget *pane);
    QList<QPointer<QDockWidget>> m_panes;
};

// Id of the Views pane, recorded when the viewer loads (0 while none is loaded).
extern int gViewsPaneId;

// The two-monitor viewer window: the screens dv1(0) (left) and dv1(1)
// (right) and its docking panes ("Patient", "Views", "Protocol",
// "Utilities"). One default instance, loaded on first use.
class ViewportForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit ViewportForm(QWidget *parent = nullptr);
    ~ViewportForm() override;

    viewer::DicomViewer *dv1(int index) const;
    // The viewer's own patient bar (hosted in the "Patient" pane).
    QWidget *PatientPane() const { return m_patientPane; }
    DockingPaneManager &PaneManager() { return m_panes; }
    QDockWidget *ViewsPane() const;

    // Both screens show nothing and select nothing; errors are ignored.
    void ClearViewports();
    // Shows res/smpte.dcm of the program folder on both screens with every
    // pane hidden; a failure is logged and ends it where it stands.
    void ShowPattern();
    // The image in the screen's selected cell; without a selection its
    // current image when it holds images; else null.
    std::shared_ptr<viewer::ViewerImage> GetSelectedImage(int screen) const;
    // Brings the window to the front and gives it the focus.
    void BringToFront();

    // Unloads every other loaded window (the login window stays), most
    // recently loaded first, then releases the panes, empties both screens
    // and goes itself. Errors are ignored.
    void Unload();

    // Who makes the patient bar: the patient manager installs its maker, so
    // the viewer does not depend on it. Without one the pane stays empty.
    using PaneMaker = std::function<QWidget *(QWidget *parent)>;
    static void SetPatientPaneMaker(PaneMaker maker);

private:
    QDockWidget *makePane(const QString &name, const QString &title, Qt::DockWidgetArea area);

    viewer::DicomViewer *m_screens[2] = {};
    QPointer<QWidget> m_patientPane;
    DockingPaneManager m_panes;
    bool m_unloading = false;
};

// The default instance: made (loaded) on first call.
ViewportForm &DefaultViewportForm();
bool ViewportFormLoaded();

// Makes the SMPTE check show its pattern on the default viewer.
void InstallViewerPatternDisplay();

// The windows loaded during the run, in load order. A default instance
// records itself when it loads; unloading the viewer unloads them (see
// ViewportForm::Unload). A window that offers an invokable Unload() is
// unloaded through it, any other one is hidden and deleted.
void RecordLoadedWindow(QWidget *window);
QList<QWidget *> LoadedWindows();
