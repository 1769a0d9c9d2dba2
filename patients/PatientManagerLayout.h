#pragma once

#include <QRect>

// The patient manager's layout rules, in twips (15 per pixel). The window's
// outer width W and height H set fixed shares of the tab control, the three
// grid panels and the preview tab control; fixed margins place the rest.
// Controls inside a panel are relative to it; the controls of the tab
// control's page "Patient List" are relative to the tab control itself
// (its tabs included), as the rules measure them.
struct PatientManagerLayout
{
    QRect MainTabCtrl, lbFilters, lblFilters, btnFiltersMore, btnLogout, btnAdmin, btnSystem;
    QRect pic_exam, pic_series, pic_images, pic_toolbar, lbl_active_filter;
    QRect PreviewTabCtrl, rz_series, rz_img, lblDateTime, picDisk, pbDiscSpace, lblDiscSpace;
    QRect lvStudies, lvSeries, lvImages;
    QRect btnDelete0, btnDelete1, btnDelete2, btnLock, btnUnlock, btnRefresh;
    QRect lbl_exam_count, lbl_series_count, lbl_image_count;
    QRect btnQuery, btnConfig, lblAppName, lblVersion;
    QRect PMViewer;   // where the viewer control goes while the page "Viewer" is up
};

// Design sizes and places (twips) of the controls the rules do not size.
// A strip along the top holds the company, the version and the clock; each
// panel's 500 twips above its grid hold a line of small labels (the count,
// the active filter) over a line of buttons, so the centred filter label
// never meets a button whatever the width.
namespace PatientManagerDesign {
constexpr int HeaderTop = 15, HeaderHeight = 300;
constexpr int AppNameLeft = 100, AppNameWidth = 2000, VersionLeft = 2200, VersionWidth = 2000;
constexpr int TabLeft = 100, TabTop = 350;
constexpr int FilterListWidth = 2000, FilterListHeight = 1500, FilterListTop = 800;
constexpr int FilterLabelTop = 450, FilterLabelHeight = 300;
constexpr int MoreWidth = 1200, MoreHeight = 400;
constexpr int SideButtonWidth = 2000, SideButtonHeight = 450;
constexpr int PanelTop = 350;
constexpr int ToolbarWidth = 6000, ToolbarHeight = 600, ToolbarButtonWidth = 1800, ToolbarButtonHeight = 450;
constexpr int PanelLabelTop = 0, PanelLabelHeight = 200, PanelLabelPointSize = 7;
constexpr int CountWidth = 3000, ActiveFilterWidth = 3000;
constexpr int PreviewTop = 350, PreviewPageTop = 450, PreviewPageLeft = 50;
constexpr int DateTimeWidth = 2400;
constexpr int DiskHeight = 700, DiskLabelLeft = 100, DiskLabelHeight = 300, DiskBarLeft = 100, DiskBarTop = 350,
              DiskBarHeight = 250;
constexpr int GridLeft = 0, GridTop = 500;
constexpr int PanelButtonWidth = 1950, PanelButtonHeight = 300, PanelButtonTop = 200;
}

// p per cent of a length: length / 100 * p, rounded to a whole twip (halves to even).
int PercentOf(int length, int percent);
// Negative sizes are refused with AppError (a window too small for the fixed
// margins ends the layout where the first length would be negative).
PatientManagerLayout ComputePatientManagerLayout(int widthTwips, int heightTwips);
// Twips to pixels of a whole rectangle (each side by itself, halves to even).
QRect TwipsToPixelRect(const QRect &twips);
// The rectangle of a control of the page "Patient List" in pixels of the
// page, given where the page lies inside the tab control.
QRect PageRect(const QRect &tabTwips, const QPoint &pageOffsetPixels);
