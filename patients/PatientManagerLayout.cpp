/*
 * Turns the window's outer width and height, both in twips, into one twip rectangle per patient
 * manager control, and converts such rectangles to pixels. ComputePatientManagerLayout places the
 * three grid panels first, stacked 100 twips apart. The tab control, the preview tab control and
 * the disc panel then take their heights or tops from the images panel's bottom. Controls inside a
 * panel or the tab page get coordinates relative to that container. Only rectangles built through
 * rect() check their sizes, so a window too small for the margins throws AppError at the first
 * negative one.
 */
#include "PatientManagerLayout.h"

#include <Twips.h>
#include <AppError.h>
#include <ImagePool.h>

#include <cmath>

using namespace PatientManagerDesign;

// Divides before it multiplies, in double, and lrint rounds to the nearest whole twip. Example:
// PercentOf(19200, 15) is 192 * 15 = 2880.
int PercentOf(int length, int percent)
{
    return static_cast<int>(std::lrint(double(length) / 100.0 * percent));
}

namespace {

// The checked constructor, used where a width or height comes from a share or a subtraction and
// could go below zero.
QRect rect(int left, int top, int width, int height)
{
    if (width < 0 || height < 0)
        throw AppError(ErrorNumber::BadValue, QStringLiteral("Invalid property value"));
    return QRect(left, top, width, height);
}

// Top plus height, not QRect::bottom(), which is one less; the next control starts exactly at this
// edge.
int bottomOf(const QRect &r)
{
    return r.top() + r.height();
}

int rightOf(const QRect &r)
{
    return r.left() + r.width();
}

} // namespace

PatientManagerLayout ComputePatientManagerLayout(int W, int H)
{
    PatientManagerLayout l;
    // Example for a 1280 by 960 pixel window (19200 by 14400 twips): tabWidth 2880, panelLeft 100
    // + 2880 + 100 = 3080, panelWidth 14208 and panelHeight 4032.
    const int tabWidth = PercentOf(W, 15);
    const int panelLeft = TabLeft + tabWidth + 100;
    const int panelWidth = PercentOf(W, 74);
    const int panelHeight = PercentOf(H, 28);

    // The panels first: the tab control and the preview take their heights
    // from the bottom of the image panel.
    l.pic_exam = rect(panelLeft, PanelTop, panelWidth, panelHeight);
    l.pic_series = rect(panelLeft, bottomOf(l.pic_exam) + 100, panelWidth, panelHeight);
    // Each panel starts 100 twips under the one above it. With the example figures, imagesBottom
    // is 350 + 3 * 4032 + 200 = 12646.
    l.pic_images = rect(panelLeft, bottomOf(l.pic_series) + 100, panelWidth, panelHeight);
    const int imagesBottom = bottomOf(l.pic_images);

    // The tab control ends 1115 twips above the images panel's bottom (11531 in the example). A
    // smaller window makes this height negative and throws.
    l.MainTabCtrl = rect(TabLeft, TabTop, tabWidth, imagesBottom - 1115);
    const int tabHeight = l.MainTabCtrl.height();
    // Centred within the tab control's own width, because the page's controls are measured from
    // the tab control. Example: 2880 / 2 - 1000 = 440.
    const int centredLeft = tabWidth / 2 - FilterListWidth / 2;
    l.lbFilters = QRect(centredLeft, FilterListTop, FilterListWidth, FilterListHeight);
    l.lblFilters = QRect(centredLeft, FilterLabelTop, FilterListWidth, FilterLabelHeight);
    l.btnFiltersMore = QRect(centredLeft, bottomOf(l.lbFilters), MoreWidth, MoreHeight);
    const int sideLeft = tabWidth / 2 - SideButtonWidth / 2;
    // Log-off sits 100 twips above the tab control's bottom (11531 - 450 - 100 = 10981), and Admin
    // and System stack upward from it, 50 twips apart.
    l.btnLogout = QRect(sideLeft, tabHeight - SideButtonHeight - 100, SideButtonWidth, SideButtonHeight);
    l.btnAdmin = QRect(sideLeft, l.btnLogout.top() - SideButtonHeight - 50, SideButtonWidth, SideButtonHeight);
    l.btnSystem = QRect(sideLeft, l.btnAdmin.top() - SideButtonHeight - 50, SideButtonWidth, SideButtonHeight);

    l.pic_toolbar = QRect(panelLeft, imagesBottom + 50, ToolbarWidth, ToolbarHeight);
    l.btnQuery = QRect(0, 0, ToolbarButtonWidth, ToolbarButtonHeight);
    l.btnConfig = QRect(ToolbarButtonWidth + 100, 0, ToolbarButtonWidth, ToolbarButtonHeight);
    l.lbl_active_filter = QRect(panelWidth / 2 - ActiveFilterWidth / 2, PanelLabelTop, ActiveFilterWidth,
                                PanelLabelHeight);
    l.lbl_exam_count = QRect(0, PanelLabelTop, CountWidth, PanelLabelHeight);
    // Each panel has its own count label, so the three labels share one relative place.
    l.lbl_series_count = l.lbl_exam_count;
    l.lbl_image_count = l.lbl_exam_count;
    l.lblAppName = QRect(AppNameLeft, HeaderTop, AppNameWidth, HeaderHeight);
    l.lblVersion = QRect(VersionLeft, HeaderTop, VersionWidth, HeaderHeight);

    const int previewWidth = PercentOf(W, 8);
    // Keeps a 200-twip margin from the window's right edge. Its height follows the images panel's
    // bottom, less 350.
    l.PreviewTabCtrl = rect(W - previewWidth - 200, PreviewTop, previewWidth, imagesBottom - 350);
    // The scroll area is inset 100 twips in width and 550 in height from the preview tab control;
    // the image page's area uses the same rectangle.
    l.rz_series = rect(PreviewPageLeft, PreviewPageTop, previewWidth - 100, l.PreviewTabCtrl.height() - 550);
    l.rz_img = l.rz_series;
    l.lblDateTime = QRect(W - DateTimeWidth, HeaderTop, DateTimeWidth, HeaderHeight);
    l.picDisk = QRect(TabLeft, bottomOf(l.MainTabCtrl) + 100, tabWidth, DiskHeight);
    l.lblDiscSpace = QRect(DiskLabelLeft, 0, tabWidth - 2 * DiskLabelLeft, DiskLabelHeight);
    // Example: 2880 - 2.5 * 100 = 2630 twips wide.
    l.pbDiscSpace = rect(DiskBarLeft, DiskBarTop, static_cast<int>(std::lrint(tabWidth - 2.5 * DiskBarLeft)),
                         DiskBarHeight);

    // Inside the panels.
    l.lvStudies = rect(GridLeft, GridTop, panelWidth - 65, panelHeight - 500);
    // Each grid lies in its own panel, so all three share one relative rectangle.
    l.lvSeries = l.lvStudies;
    l.lvImages = l.lvStudies;
    const int gridWidth = l.lvStudies.width();
    // Example: the grid is 14143 twips wide, so delete stands at 14143 - 3900 = 10243, lock at
    // 10243 - 7800 - 50 = 2393 and unlock at 10243 - 5850 = 4393.
    l.btnDelete0 = QRect(gridWidth - 2 * PanelButtonWidth, PanelButtonTop, PanelButtonWidth, PanelButtonHeight);
    l.btnLock = QRect(l.btnDelete0.left() - 4 * PanelButtonWidth - 50, PanelButtonTop, PanelButtonWidth,
                      PanelButtonHeight);
    l.btnUnlock = QRect(l.btnDelete0.left() - 3 * PanelButtonWidth, PanelButtonTop, PanelButtonWidth,
                        PanelButtonHeight);
    // Refresh takes unlock's relative place, but in the study panel, while unlock stands in the
    // series panel.
    l.btnRefresh = QRect(l.btnUnlock.left(), PanelButtonTop, PanelButtonWidth, PanelButtonHeight);
    // The delete buttons of the other panels stand where the first one does.
    l.btnDelete1 = l.btnDelete0;
    l.btnDelete2 = l.btnDelete0;

    // The viewer starts 50 twips right of the tab control and fills the rest of the window's width
    // and its whole height.
    const int viewerLeft = rightOf(l.MainTabCtrl) + 50;
    l.PMViewer = QRect(viewerLeft, 0, W - viewerLeft, H);
    return l;
}

QRect TwipsToPixelRect(const QRect &t)
{
    return PixelRectFromTwips(t.left(), t.top(), t.width(), t.height());
}

// The rectangle is measured from the tab control's corner, tabs included, so the page's own offset
// inside the tab control is subtracted after the conversion to pixels.
QRect PageRect(const QRect &tabTwips, const QPoint &pageOffsetPixels)
{
    return TwipsToPixelRect(tabTwips).translated(-pageOffsetPixels);
}
