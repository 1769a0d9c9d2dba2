#pragma once

// Keeps the on-image annotation labels of one image current: whatever
// changes the image's window (windowing, presets, inversion, reset, a view
// port's inversion, pixels arriving with their range), its zoom (fit, zoom
// tools, a view port's zoom, a new cell size) or its cell (a grid of other
// rows and columns, a resized viewer), the window label, the zoom label and
// the bottom group and ruler are rewritten at once. The zoom label is kept
// whether it is visible or not, so it is right when it is shown later.
//
// The binding is a child of its image and lives as long as it. It finds the
// labels once, by their positions, and keeps to those label objects, so
// labels added or removed behind them do not disturb it.

#include <QObject>
#include <QPointer>
#include <QSize>

#include <array>
#include <memory>

namespace viewer {

class ViewerImage;
class ViewerLabel;

class ImageAnnotationsBinding : public QObject
{
    Q_OBJECT

public:
    // Binds the annotation labels of `image` whose label 1 sits at
    // `firstPosition` (1 for an image dressed when fresh), replacing an
    // earlier binding; a position that holds no annotation label is left
    // unbound. `cell` is where the labels were placed for (empty: not yet).
    // Returns the binding, owned by the image. A display copy of a bound
    // image is bound to its own copies of the labels when it is made.
    static ImageAnnotationsBinding *Bind(ViewerImage &image, int firstPosition = 1, QSize cell = QSize());
    // The binding of the image, null when there is none.
    static ImageAnnotationsBinding *Of(const ViewerImage &image);

    // Rewrites the window and zoom labels and, when the image's cell has
    // another size than the labels were placed for, places them anew.
    void Refresh();
    // The cell size the labels are placed for now.
    QSize PlacedFor() const { return m_placedFor; }
    // Position of label 1 in the image's label list.
    int FirstPosition() const { return m_firstPosition; }
    // The bound label `which` (1 to 17), null when unbound or gone.
    std::shared_ptr<ViewerLabel> Label(int which) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit ImageAnnotationsBinding(ViewerImage &image);
    void watchViewer();

    ViewerImage &m_image;
    std::array<std::weak_ptr<ViewerLabel>, 18> m_labels;   // index = label number
    QSize m_placedFor;
    int m_firstPosition = 1;
    QPointer<QObject> m_viewer;
};

} // namespace viewer
