#pragma once

#include <QRect>

// The patient manager's layout rules, in twips (15 per pixel). The window's
// outer width W and height H set fixed shares of the tab control, the three
// grid panels and the preview tab control; fixed margins place the rest.
// Controls inside a panel or the tab control are relative to it.
struct PatientManagerLayout
{
    QRect MainTabCtrl, lbFilters, lblFilters, btnFiltersMore, btnLogout, btnAdmin, btnSystem;
    QRect pic_exam, pic_series, pic_images, pic_toolbar, lbl_active_filter;
    QRect PreviewTabCtrl, rz_series, rz_img, lblDateTime, picDisk, pbDiscSpace;
    QRect lvStudies, lvSeries, lvImages;
    QRect btnDelete0, btnLock, btnUnlock, btnRefresh;
    QRect PMViewer;   // where the viewer control goes while the page "Viewer" is up
};

// Design sizes and places (twips) of the controls the rules do not size.
namespace PatientManagerDesign {
constexpr int TabLeft = 100, TabTop = 100;
constexpr int FilterListWidth = 2400, FilterListHeight = 1500, FilterListTop = 800;
constexpr int FilterLabelTop = 450, FilterLabelHeight = 300;
constexpr int MoreWidth = 1200, MoreHeight = 400;
constexpr int SideButtonWidth = 2400, SideButtonHeight = 450;
constexpr int PanelTop = 100;
constexpr int ToolbarWidth = 6000, ToolbarHeight = 600;
constexpr int ActiveFilterWidth = 3000, ActiveFilterTop = 60, ActiveFilterHeight = 300;
constexpr int PreviewTop = 100, PreviewPageTop = 450, PreviewPageLeft = 50;
constexpr int DateTimeWidth = 2700, DateTimeTop = 0, DateTimeHeight = 300;
constexpr int DiskHeight = 700, DiskBarLeft = 100, DiskBarTop = 350, DiskBarHeight = 250;
constexpr int GridLeft = 0, GridTop = 400;
constexpr int PanelButtonWidth = 1500, PanelButtonHeight = 375, PanelButtonTop = 0;
}

// p per cent of a length: length / 100 * p, rounded to a whole twip (halves to even).
int PercentOf(int length, int percent);
// Negative sizes are refused with AppError (a window too small for the fixed
// margins ends the layout where the first length would be negative).
PatientManagerLayout ComputePatientManagerLayout(int widthTwips, int heightTwips);
// Twips to pixels of a whole rectangle (each side by itself, halves to even).
QRect TwipsToPixelRect(const QRect &twips);
