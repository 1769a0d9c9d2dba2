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

// Position of the Views pane among the viewer's docking panes, recorded
// when the viewer loads (0 while none is loaded).
extern int gViewsPaneId;

class PopupControl;
class cViewPort;
class QKeyEvent;

// The two-monitor viewer window: the screens dv1(0) (left) and dv1(1)
// (right) side by side, and six docking panes made in this order: the left
// and right navigation toolbars, then a bottom row of "Patient",
// "Protocol", "Utilities" and "Views". One default instance, loaded on
// first use.
//
// At most one cell of the two screens is selected. "The selected image" of a
// command is that cell's image, and a screen's current image only while no
// cell is selected anywhere. The selection is the image itself: removing or
// clearing it clears the selection.
class ViewportForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit ViewportForm(QWidget *parent = nullptr);
    ~ViewportForm() override;

    viewer::DicomViewer *dv1(int index) const;
    // The viewer's own patient bar (hosted in the "Patient" pane).
    QWidget *PatientPane() const { return m_patientPane; }
    // The viewer's own protocol bar (hosted in the "Protocol" pane); null
    // when no maker is installed.
    QWidget *ProtocolPane() const { return m_protocolPane; }
    QWidget *UtilitiesPane() const { return m_utilitiesPane; }
    DockingPaneManager &PaneManager() { return m_panes; }
    QDockWidget *ViewsPane() const;

    // --- showing images
    // Shows image `key` ("PatientID;StudyUID;SOPInstanceUID", a fourth field
    // is ignored) of the current user's image store on `screen`: dressed with
    // its on-image annotations, appended after the screen's images (alone in
    // one cell when clearFirst is 1), fitted to its cell and then given the
    // view port's inversion, flip and zoom (0 fit, 1 twice the fitted zoom,
    // 2 one image pixel per screen pixel, placed in its cell). A key whose
    // UIDs are not valid UIDs, or whose file does not read, is logged and
    // changes nothing. The selection stays as it is.
    void ShowImage(int screen, const QString &key, long clearFirst, const cViewPort *viewPort);
    // Both screens show nothing and select nothing; the grids stay. Errors
    // are ignored.
    void ClearViewports();
    // The selected image of either screen; without a selection the current
    // image of `screen` when it holds images; else null.
    std::shared_ptr<viewer::ViewerImage> GetSelectedImage(int screen) const;
    // The screen of the selected cell; 0 when none is selected.
    int GetSelectedScreen() const;
    // 1-based position of the image of `key` on `screen`, 0 when absent; an
    // image that is not among the open patients' images is logged and gives 0.
    int IsImageOnDisplay(int screen, const QString &key) const;

    // --- commands on the selected image
    // Direction 1 mirrors top to bottom (flip bit 2), 2 left to right (bit 1).
    void FlipImage(int screen, long direction);
    // Direction 1 a quarter turn forward, 3 a quarter turn back.
    void RotateImage(int screen, long direction);
    void InvertImage(int screen);
    // Upright, unmirrored, default window, fitted to its cell. Null means the
    // selected image.
    void ResetImage(int screen, std::shared_ptr<viewer::ViewerImage> image = nullptr);
    // Fits the image to the cell it has now and keeps that zoom and scroll
    // as its own; window, mirrors and rotation stay.
    void FitImage(viewer::ViewerImage &image);
    // Gives the screen a grid of rows x columns and resets every image on it.
    void CustomFormats(int screen, long rows, long columns);
    // Removes the reader's labels of the selected image and empties its
    // three measurement lines; the annotation labels stay.
    void ClearLabels(int screen);

    // --- selection
    // 1-based position of the screen's selected cell, -1 for none.
    int SelectedCell(int screen) const;
    // Selects the image at `position` of `screen` (outlined), unselecting
    // whatever was selected on either screen.
    void SelectCell(int screen, int position);

    // --- whole-window switches
    void ShowHideAnnotations();
    // Hides or shows every pane (the dark reading mode), applies the
    // matching annotation set, and refits every image to its changed cell.
    void ShowHidePanes();
    // Shows res/smpte.dcm of the program folder on both screens with every
    // pane hidden; a failure is logged and ends it where it stands.
    void ShowPattern();
    // Window preset n (1 to 6) of each image's modality on both screens.
    void ApplyModalityPreset(int n);

    // --- events of the screens
    // The popup of middle-button tools, opened by a right press on a screen.
    PopupControl *PopCon() const { return m_popup; }

    // A right press opens the tool popup at the pointer; any other press
    // selects the image under the pointer unless it is selected.
    void dv1_MouseDown(int index, Qt::MouseButton button, QPoint point);
    // A strip button dropped on a screen: its image goes to the first free
    // cell, or replaces the last image when every cell is taken.
    void dv1_DragDrop(int index, QObject *source);

    // Brings the window to the front and gives it the focus.
    void BringToFront();

    // Unloads every other loaded window (the login window stays), most
    // recently loaded first, then releases the panes, empties both screens
    // and goes itself. Errors are ignored.
    void Unload();

    // Who makes the patient bar and the protocol bar: their subsystems
    // install their makers, so the viewer does not depend on them. Without
    // one the pane stays empty.
    using PaneMaker = std::function<QWidget *(QWidget *parent)>;
    static void SetPatientPaneMaker(PaneMaker maker);
    static void SetProtocolPaneMaker(PaneMaker maker);

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QDockWidget *makePane(const QString &name, const QString &title, QWidget *window);
    void eachImage(const std::function<void(viewer::ViewerImage &)> &step) const;
    void InitPopupControl();

    viewer::DicomViewer *m_screens[2] = {};
    QPointer<QWidget> m_patientPane;
    QPointer<QWidget> m_protocolPane;
    QPointer<QWidget> m_utilitiesPane;
    QPointer<QWidget> m_toolbars[2];
    DockingPaneManager m_panes;
    bool m_unloading = false;
    bool m_inShowHidePanes = false;
    PopupControl *m_popup = nullptr;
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
