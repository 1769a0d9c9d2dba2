#pragma once

// One image of a viewer: its attributes, its decoded pixels (shared through
// the decoded-image cache) and how it is shown: window, mirrors, rotation,
// zoom, scroll, labels, overlays, cell and outline.
//
// An image is read at once from its file's attributes; its pixels are decoded
// on a worker thread and appear when ready (changed(PixelsChanged)). Its size
// is known before that, from the attributes, and so is its default display
// unless that is the range of its pixel values: until they are decoded the
// image shows the range its stored bits can hold, and the default display
// (inverted if the image was inverted meanwhile) takes over when they arrive.
//
// A JPEG 2000 image that its cell shows at less than half its size gets a
// coarse picture first (a lower resolution level of its codestream), which
// the viewer draws while the full pixels are decoded. The image stays
// pending meanwhile: Pixels() is null and nothing measures, prints or copies
// the coarse picture; it is dropped when the full pixels arrive.
//
// Every setter that changes what is shown emits changed() with what changed,
// unless the image's redraw switch is off: then the changes are collected and
// told once when the switch goes on again.

#include "DecodedImage.h"
#include "DicomData.h"
#include "DisplayGeometry.h"
#include "OverlayPlane.h"
#include "ViewerLabel.h"
#include "WindowLut.h"

#include <QImage>
#include <QObject>
#include <QRect>

#include <array>
#include <bitset>
#include <memory>
#include <optional>

namespace viewer {

class DicomViewer;

// A cell in thousandths of the viewer's width and height.
struct CellRect
{
    int left = 0;
    int top = 0;
    int right = 1000;
    int bottom = 1000;
    bool operator==(const CellRect &) const = default;
};

enum class DisplayQuality {
    Interactive = 1,   // nearest pixel, while the reader drags
    Rest = 3           // made-smaller pictures average what each pixel covers
};

class ViewerImage : public QObject
{
    Q_OBJECT

public:
    enum Change {
        PixelsChanged = 0x01,
        WindowChanged = 0x02,
        GeometryChanged = 0x04,   // zoom, scroll, fit, mirrors, rotation
        LabelsChanged = 0x08,
        OverlaysChanged = 0x10,
        CellChanged = 0x20,
        OutlineChanged = 0x40,
        QualityChanged = 0x80,
        CoarseChanged = 0x100     // a coarse first picture came
    };
    enum class PixelState { Pending, Ready, Failed };

    // Reads the attributes of a DICOM file now and starts decoding its pixels.
    // Throws AppError for a file that is missing or not DICOM.
    static std::shared_ptr<ViewerImage> Read(const QString &path);
    // An image of a data set in memory; its pixels are decoded now (a failure
    // leaves the image Failed, with its reason).
    static std::shared_ptr<ViewerImage> FromDataSet(std::shared_ptr<DcmFileFormat> file, const QString &name = QString());
    // An image of pixels already decoded, with an empty attribute set.
    static std::shared_ptr<ViewerImage> FromPixels(std::shared_ptr<const DecodedImage> pixels);

    ~ViewerImage() override;

    // A separate image showing the same pixels, with copies of the
    // attributes, display state and labels (not in any viewer).
    std::shared_ptr<ViewerImage> DisplayCopy() const;

    // --- attributes
    dicom::DicomImage &Data() { return m_data; }
    const dicom::DicomImage &Data() const { return m_data; }
    QString FilePath() const { return m_path; }
    int Columns() const { return m_attributes.columns; }
    int Rows() const { return m_attributes.rows; }
    const DisplayAttributes &Attributes() const { return m_attributes; }

    // --- pixels
    PixelState State() const { return m_state; }
    std::shared_ptr<const DecodedImage> Pixels() const { return m_pixels; }
    // Why the pixels cannot be shown (empty unless Failed).
    QString FailureReason() const { return m_failure; }
    // The text a cell shows for an image that cannot be shown.
    QString FailureMessage() const;
    // Blocks until the pixels are decoded (or failed); true when Ready.
    bool WaitForPixels();
    // The coarse first picture of a pending image (see above), for drawing only.
    bool HasCoarsePicture() const { return m_coarse.codes != nullptr; }
    const CoarsePicture &Coarse() const { return m_coarse; }

    // --- window (modality values; a negative width shows the image inverted).
    // The default display is the file's first window, else its first VOI
    // lookup table (reported as the window of the table's input range),
    // else the range of the pixel values. Changing only the sign of the width
    // inverts the default display; any other change sets a window of the
    // reader's own.
    double WindowWidth() const { return m_window.width; }
    double WindowLevel() const { return m_window.level; }
    void SetWindowWidth(double width);
    void SetWindowLevel(double level);
    void SetWindow(double level, double width);
    // Back to the default display.
    void ResetDisplayValues();
    Window DefaultWindow() const;
    // The default display is shown (perhaps inverted), not a window of the reader's.
    bool ShowsDefaultDisplay() const { return m_defaultShown; }
    WindowParameters WindowSettings() const;

    // --- orientation (see DisplayGeometry for the order)
    int FlipState() const { return m_flip; }
    void SetFlipState(int bits);
    int RotateState() const { return m_rotation; }
    void SetRotateState(int quarterTurns);

    // --- zoom and scroll
    double Zoom() const { return m_zoom; }
    void SetZoom(double zoom);
    double ScrollX() const { return m_scrollX; }
    double ScrollY() const { return m_scrollY; }
    void SetScrollX(double x);
    void SetScrollY(double y);
    bool FitToCell() const { return m_fit; }
    void SetFitToCell(bool on);
    // What fit-to-cell chooses for the image's cell now.
    double FittedZoom() const;
    double FittedScrollX() const;
    double FittedScrollY() const;
    // What the image is shown with: the fitted values while fit-to-cell is on.
    double ActualZoom() const;
    double ActualScrollX() const;
    double ActualScrollY() const;
    DisplayGeometry Geometry() const;
    DisplayGeometry GeometryForCell(QSize cell) const;

    // --- labels
    ViewerLabels &Labels() { return m_labels; }
    const ViewerLabels &Labels() const { return m_labels; }
    bool LabelsVisible() const { return m_labelsVisible; }
    void SetLabelsVisible(bool visible);
    // Appends a label and tells the viewers.
    std::shared_ptr<ViewerLabel> AddLabel(std::shared_ptr<ViewerLabel> label);

    // 4 for an image of laterality "L", 6 for "R"; 0 until set.
    int SideCode() const { return m_sideCode; }
    void SetSideCode(int code) { m_sideCode = code; }

    // --- overlays: overlay i (0..15) lies in group 0x6000 + 2i.
    static quint16 OverlayGroup(int index) { return quint16(0x6000 + 2 * index); }
    bool HasOverlayData(int index) const;
    bool OverlayVisible(int index) const;
    // The decoded plane of overlay `index`, null when there is none.
    const OverlayPlane *Overlay(int index) const;
    // The planes of the overlays switched on that have data.
    std::vector<const OverlayPlane *> VisibleOverlays() const;
    void SetOverlayVisible(int index, bool visible);

    // --- cell: by default the image's grid cell; an explicit rectangle places
    // the image there instead, above the grid, taking no grid cell.
    CellRect Cell() const;
    bool HasExplicitCell() const { return m_explicitCell.has_value(); }
    void SetCell(const CellRect &cell);
    void ClearExplicitCell();
    // Pixels of the cell the image has now (empty when not in a viewer).
    QSize CellSize() const;

    // --- outline around the cell
    bool OutlineShown() const { return m_outlineShown; }
    quint32 OutlineColour() const { return m_outlineColour; }
    int OutlineWidth() const { return m_outlineWidth; }
    void SetOutline(bool shown, quint32 colour = 0xFFFFFF, int width = 2);

    DisplayQuality Quality() const { return m_quality; }
    void SetQuality(DisplayQuality quality);

    // --- redraw
    bool Redraw() const { return m_redraw; }
    void SetRedraw(bool on);
    // Asks the viewers to draw the image again (after label changes).
    void Refresh() { notify(LabelsChanged); }

    // --- pictures without a screen
    // The cell as the viewer shows it (black where no image is).
    QImage RenderAsShown(QSize cell, bool withLabels = true) const;
    // The whole picture at `zoom`, with its window, mirrors and rotation.
    QImage RenderScaled(double zoom, bool withLabels = false) const;

    DicomViewer *Viewer() const { return m_viewer; }

signals:
    void changed(int what);
    // A display copy of this image was made: a layer above that keeps
    // something for the image (the annotation binding) does the same for
    // the copy before DisplayCopy returns it.
    void displayCopyMade(viewer::ViewerImage *copy) const;

private:
    friend class DicomViewer;
    ViewerImage();
    void requestPixels();
    // Asks the cache for the pixels, with a coarse picture first where the
    // image is shown small.
    void askForPixels();
    // The size the image is shown at in its viewer's cell, in device pixels,
    // when that is less than half its own; empty otherwise.
    QSize coarseNeed() const;
    bool isJpeg2000() const;
    void takeResult(std::shared_ptr<const DecodedImage> pixels, const std::optional<QString> &failure);
    void notify(int what);
    void readOverlayPlanes();

    dicom::DicomImage m_data;
    QString m_path;
    QString m_key;
    DisplayAttributes m_attributes;
    std::shared_ptr<const DecodedImage> m_pixels;
    PixelState m_state = PixelState::Pending;
    QString m_failure;
    QMetaObject::Connection m_waiting;
    QMetaObject::Connection m_waitingCoarse;
    CoarsePicture m_coarse;

    Window m_window;
    bool m_defaultShown = true;   // the default display, not a window of the reader's
    int m_flip = 0;
    int m_rotation = 0;
    double m_zoom = 1.0;
    double m_scrollX = 0.0;
    double m_scrollY = 0.0;
    bool m_fit = true;
    ViewerLabels m_labels;
    bool m_labelsVisible = true;
    int m_sideCode = 0;
    std::bitset<16> m_overlays;
    std::array<std::shared_ptr<const OverlayPlane>, 16> m_overlayPlanes;
    std::optional<CellRect> m_explicitCell;
    bool m_outlineShown = false;
    quint32 m_outlineColour = 0xFFFFFF;
    int m_outlineWidth = 2;
    DisplayQuality m_quality = DisplayQuality::Rest;
    bool m_redraw = true;
    int m_pending = 0;
    DicomViewer *m_viewer = nullptr;   // the viewer showing the image (it clears this)
};

} // namespace viewer
