#pragma once

#include <QString>

#include <functional>
#include <memory>

class cViewPort;

namespace viewer {
class DicomViewer;
class ViewerImage;
}

// The viewer window's two screens, dv1(0) (left) and dv1(1) (right), and the
// operations that put images on them, keep the selection and change how the
// selected image is shown.
//
// At most one cell of the two screens is selected. "The selected image" of a
// command is that cell's image, and a screen's current image only while no
// cell is selected anywhere. The selection is the image itself: removing or
// clearing it clears the selection.
class ViewerScreens
{
public:
    ViewerScreens(viewer::DicomViewer *left, viewer::DicomViewer *right);

    // Throws AppError for an index other than 0 or 1.
    viewer::DicomViewer *dv1(int index) const;

    // --- showing images
    // Shows image `key` (an ImageKey; a fourth field is ignored) of the
    // current user's image store on `screen`: dressed with its on-image
    // annotations, appended after the screen's images (alone in one cell when
    // clearFirst is 1), fitted to its cell and then given the view port's
    // inversion, flip and zoom (0 fit, 1 twice the fitted zoom, 2 one image
    // pixel per screen pixel, placed in its cell). A key whose UIDs are not
    // valid UIDs, or whose file does not read, is logged and changes nothing.
    // The selection stays as it is.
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

    // Every image of the left screen and then of the right one, in
    // collection order.
    void EachImage(const std::function<void(viewer::ViewerImage &)> &step) const;

private:
    viewer::DicomViewer *m_screens[2] = {};
};

// The error of a command that has no object to act on (number 91).
[[noreturn]] void ThrowObjectNotSet();
