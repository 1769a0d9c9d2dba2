#pragma once

#include "DockingPaneManager.h"
#include "EdgePanes.h"
#include "LoadedWindows.h"
#include "ToolbarForm.h"
#include "ViewerPatternDisplay.h"
#include "ViewerScreens.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <memory>

class QDockWidget;
class PresetKeyFilter;
class QCloseEvent;

namespace viewer {
class DicomViewer;
class ViewerImage;
}

class PopupControl;
class ScreenMouseTools;
class cViewPort;

// The two-monitor viewer window: the screens dv1(0) (left) and dv1(1)
// (right) side by side, and six docking panes made in this order: the left
// and right navigation toolbars, then a bottom row of "Patient",
// "Protocol", "Utilities" and "Views". One default instance, loaded on
// first use. The operations on the screens and the selection are those of
// ViewerScreens, offered here as the window's own.
//
// The window has no frame of its own and goes only with Unload (log-off or
// shutdown): a close asked by the window manager (Alt+F4) is refused, since
// nothing could bring the window back.
class ViewportForm : public QMainWindow
{
    Q_OBJECT

public:
    explicit ViewportForm(QWidget *parent = nullptr);
    ~ViewportForm() override;

    viewer::DicomViewer *dv1(int index) const { return m_screens->dv1(index); }
    ViewerScreens &Screens() const { return *m_screens; }
    // The viewer's own patient bar (hosted in the "Patient" pane).
    QWidget *PatientPane() const { return m_patientPane; }
    // The viewer's own protocol bar (hosted in the "Protocol" pane); null
    // when no maker is installed.
    QWidget *ProtocolPane() const { return m_protocolPane; }
    QWidget *UtilitiesPane() const { return m_utilitiesPane; }
    DockingPaneManager &PaneManager() { return m_panes; }
    QDockWidget *ViewsPane() const;

    // --- showing images and commands on the selected image (ViewerScreens)
    void ShowImage(int screen, const QString &key, long clearFirst, const cViewPort *viewPort)
    {
        m_screens->ShowImage(screen, key, clearFirst, viewPort);
    }
    void ClearViewports() { m_screens->ClearViewports(); }
    std::shared_ptr<viewer::ViewerImage> GetSelectedImage(int screen) const
    {
        return m_screens->GetSelectedImage(screen);
    }
    int GetSelectedScreen() const { return m_screens->GetSelectedScreen(); }
    // Saves what the selected image of `screen` shows as its presentation
    // state (the reader is told when that fails); nothing without an image.
    void SavePresentationState(int screen);
    // Deletes the saved presentation state of the selected image.
    void ResetPresentationState(int screen);
    int IsImageOnDisplay(int screen, const QString &key) const { return m_screens->IsImageOnDisplay(screen, key); }
    void FlipImage(int screen, long direction) { m_screens->FlipImage(screen, direction); }
    void RotateImage(int screen, long direction) { m_screens->RotateImage(screen, direction); }
    void InvertImage(int screen) { m_screens->InvertImage(screen); }
    void ResetImage(int screen, std::shared_ptr<viewer::ViewerImage> image = nullptr)
    {
        m_screens->ResetImage(screen, std::move(image));
    }
    void FitImage(viewer::ViewerImage &image) { m_screens->FitImage(image); }
    void CustomFormats(int screen, long rows, long columns) { m_screens->CustomFormats(screen, rows, columns); }
    void ClearLabels(int screen) { m_screens->ClearLabels(screen); }
    int SelectedCell(int screen) const { return m_screens->SelectedCell(screen); }
    void SelectCell(int screen, int position) { m_screens->SelectCell(screen, position); }

    // --- whole-window switches
    void ShowHideAnnotations();
    // Hides or shows every pane (the dark reading mode), applies the
    // matching annotation set, and refits every image to its changed cell.
    // While the panes are hidden, each comes back over the images when the
    // pointer rests at its edge of the window (EdgePanes).
    void ShowHidePanes();
    // Shows res/smpte.dcm of the program folder on both screens with every
    // pane hidden; a failure is logged and ends it where it stands.
    void ShowPattern();
    // Every pane shown again after the pattern check, and the dark mode
    // left with them: the annotation set in force is that of shown panes.
    void RestorePanes();
    // The panes that come back at the window's edges in the dark mode.
    EdgePanes &PanesAtEdges() const { return *m_edgePanes; }
    // Window preset n (1 to 6) of each image's modality on both screens
    // (keys F5 to F10).
    void ApplyModalityPreset(int n);

    // --- events of the screens
    // The popup of middle-button tools, opened by a right press on a screen.
    PopupControl *PopCon() const { return m_popup; }

    // The navigation toolbars: 0 "LEFT", 1 "RIGHT".
    ToolbarForm *Toolbar(int side) const { return m_toolbars[side]; }
    // The mouse tools of both screens (see ScreenMouseTools).
    ScreenMouseTools &MouseTools() const { return *m_tools; }

    // A right press opens the tool popup at the pointer; any other press
    // selects the image under the pointer unless it is selected, then
    // starts the button's tool.
    void dv1_MouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point);
    void dv1_MouseMove(int index, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint point);
    void dv1_MouseUp(int index, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point);
    // Shows the screen's selected image alone and fitted on the other screen.
    void dv1_DblClick(int index);
    void dv1_MouseWheel(int index, Qt::KeyboardModifiers state, int delta, QPoint point);
    void dv1_KeyDown(int index, int key, Qt::KeyboardModifiers shift);
    // Arms a drawing label for a label tool (the toolbar's choice).
    void InitOnScreenLabel(int tool);
    void ClearLabelSelection();
    // A strip button dropped on a screen: its image goes to the first free
    // cell, or replaces the last image when every cell is taken.
    void dv1_DragDrop(int index, QObject *source);

    // Shows the window (also after the window manager minimised or hid it),
    // brings it to the front and gives it the focus.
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
    void closeEvent(QCloseEvent *event) override;

private:
    QDockWidget *makePane(const QString &name, const QString &title, QWidget *window);
    void InitPopupControl();
    // Labels 1 to 13 of every image from the set of the panes' state: the
    // dark set while they are hidden, the screen set while they show.
    void applyAnnotationSetInForce();

    std::unique_ptr<ViewerScreens> m_screens;
    QPointer<QWidget> m_patientPane;
    QPointer<QWidget> m_protocolPane;
    QPointer<QWidget> m_utilitiesPane;
    QPointer<ToolbarForm> m_toolbars[2];
    ScreenMouseTools *m_tools = nullptr;
    DockingPaneManager m_panes;
    EdgePanes *m_edgePanes = nullptr;
    bool m_unloading = false;
    bool m_inShowHidePanes = false;
    PopupControl *m_popup = nullptr;
};

// The default instance: made (loaded) on first call.
ViewportForm &DefaultViewportForm();
bool ViewportFormLoaded();
