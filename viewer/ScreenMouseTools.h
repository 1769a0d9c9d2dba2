#pragma once

// The mouse, wheel and key tools of the viewer window's two screens: which
// tool a button starts, the selection a press makes, windowing, pan, wheel
// zoom, the magnifier, the double click that shows an image large on the
// other screen, the label tools (notes, regions, distances, shutters) and
// the Delete key.
//
// A drag runs from the press that started a tool to the release of the same
// button. It also ends, as a release would (a note asks for nothing then),
// when the pointer leaves the screen without a button held, when the screen
// loses the focus and when another button is pressed during it; that second
// press starts nothing.

#include "MouseToolMath.h"

#include <QList>
#include <QObject>
#include <QPoint>

#include <memory>
#include <optional>

class PopupControl;
class ViewerScreens;

namespace viewer {
class DicomViewer;
class ViewerImage;
class ViewerLabel;
}

class ScreenMouseTools : public QObject
{
    Q_OBJECT

public:
    ScreenMouseTools(ViewerScreens &screens, PopupControl *popup, QObject *parent = nullptr);

    // --- events of screen `index` (0 or 1); points are viewer pixels
    void MouseDown(int index, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point);
    void MouseMove(int index, Qt::MouseButtons buttons, Qt::KeyboardModifiers shift, QPoint point);
    void MouseUp(int index, Qt::MouseButton button, Qt::KeyboardModifiers shift, QPoint point);
    void DblClick(int index);
    // Shift turns the wheel in coarse steps.
    void MouseWheel(int index, Qt::KeyboardModifiers state, int delta, QPoint point);
    void KeyDown(int index, int key, Qt::KeyboardModifiers shift);
    // Ends a running drag as its release would.
    void EndDrag();

    // --- labels
    // Arms a new drawing label for a label tool.
    void InitOnScreenLabel(int tool);
    // Unmarks the labels found at the last label-tool press.
    void ClearLabelSelection();
    // Writes a measurement text into the image's measurement lines (logged).
    void ShowMeasureInfotext(viewer::ViewerImage &image, const QString &text);
    // Turns a drawn ellipse or rectangle (tied to the image) into the image's
    // shutter; any other label adds nothing. Logged.
    void ApplyShutter(viewer::ViewerImage &image, const viewer::ViewerLabel &label);
    void ClearShutter(viewer::ViewerImage &image);

    // --- state (tests)
    bool DragRunning() const { return m_drag.has_value(); }
    int WindowStep() const { return m_windowing.step; }
    std::shared_ptr<viewer::ViewerImage> MagnifierImage() const { return m_magnifying.square; }
    std::shared_ptr<viewer::ViewerLabel> CurrentLabel() const { return m_label.current; }
    const QList<std::shared_ptr<viewer::ViewerLabel>> &HitLabels() const { return m_label.hits; }
    bool LabelGrabbed() const { return m_label.grabbed; }
    int GrabbedCorner() const { return m_label.corner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Drag
    {
        int screen = 0;
        Qt::MouseButton button = Qt::NoButton;
        int tool = 0;
        QPoint last;
    };

    viewer::DicomViewer *view(int index) const;
    int toolFor(Qt::MouseButton button) const;
    // Event dispatch: which tool a press, move and release go to.
    void press(int index, int tool, int position, QPoint point);
    void move(int index, int tool, QPoint point);
    void release(int index, int tool, QPoint point, bool interactive);

    // windowing, pan, magnifier (ScreenMouseToolsViewing.cpp)
    void pressWindowing(const std::shared_ptr<viewer::ViewerImage> &image, QPoint point);
    void moveWindowing(QPoint point);
    void releaseWindowing();
    void pressPan(int index, const std::shared_ptr<viewer::ViewerImage> &image, QPoint point);
    void movePan(QPoint point);
    void releasePan(int index);
    void pressMagnifier(int index, int position, QPoint point);
    void UpdateMagnifier(int screen, QPoint point);
    void closeMagnifier(int screen);

    // what the label tools share (ScreenMouseToolsLabels.cpp)
    void PickLabelCorner(QPoint point);
    void moveLabelTool(int index, int tool, QPoint point);
    void moveGrabbed(int tool, QPoint point);
    // text notes (ScreenMouseToolsNotes.cpp)
    void pressNoteTool(int index, int position, QPoint point);
    void releaseNoteTool(int index, QPoint point, bool interactive);
    void editNote(viewer::ViewerImage &image, viewer::ViewerLabel &note);
    void addNote(int index, QPoint point);
    // regions, distances, shutters (ScreenMouseToolsShapes.cpp)
    void pressLabelTool(int index, int tool, int position, QPoint point);
    void releaseLabelTool(int index, int tool);

    ViewerScreens &m_screens;
    PopupControl *m_popup = nullptr;
    std::optional<Drag> m_drag;

    // What each tool keeps from its press to its release.
    struct Windowing
    {
        int step = 0;   // units per pixel, kept for the "User" speed
        std::optional<viewer::WindowDrag> drag;
        std::shared_ptr<viewer::ViewerImage> image;
    } m_windowing;
    struct Panning
    {
        QPointF base;   // scroll plus pointer at the press
        std::shared_ptr<viewer::ViewerImage> image;
    } m_pan;
    struct Magnifying
    {
        std::shared_ptr<viewer::ViewerImage> square;   // the magnifier's image
        std::shared_ptr<viewer::ViewerImage> source;   // the image it shows
        int half = 145;
    } m_magnifying;
    // The label tools (notes, regions, distances, shutters) share one
    // label at a time: armed for drawing, or grabbed to move or reshape.
    struct LabelTool
    {
        std::shared_ptr<viewer::ViewerLabel> current;
        QList<std::shared_ptr<viewer::ViewerLabel>> hits;   // found by the last press
        std::shared_ptr<viewer::ViewerImage> image;          // drawn on
        bool grabbed = false;
        int corner = 0;
        QPoint down;
        viewer::LabelBox saved;   // the grabbed label's box at the press
    } m_label;
};
