/*
 * Builds the utilities pane as a column of buttons: patient browser, preferences, a row with
 * print-screen and print-image icon buttons, and print manager. The patient browser button calls
 * an opener held in one static slot that SetPatientBrowserOpener fills for all panes. Both print
 * buttons go through openPrintDialog, which first checks that a default printer exists. It then
 * gives DicomPrintForm a callback that builds the pictures for a sheet, either the selected screen
 * or the selected image, and catches AppError from this path and logs it.
 */
#include "UtilsForm.h"

#include "DicomPrintForm.h"
#include "DicomViewer.h"
#include "ErrorLog.h"
#include "MessageService.h"
#include "ViewerScreens.h"

#include <ViewerPrefsForm.h>
#include <cPrinters.h>

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace viewer {

namespace {

constexpr int kIconSize = 48;

// A function-local static shared by every UtilsForm and empty until an opener is installed.
std::function<void()> &patientBrowserOpener()
{
    static std::function<void()> opener;
    return opener;
}

// A printer with a sheet coming out; the sheet shows a grid for the screen
// and one picture for the image.
QPixmap printerIcon(bool wholeScreen)
{
    // On the 48-pixel grid the printer body spans x 4 to 44 and y 18 to 36, and the white sheet (x
    // 12 to 36, y 4 to 44) is drawn over it.
    QPixmap pixmap(kIconSize, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 40, 40), 2));
    painter.setBrush(QColor(200, 200, 205));
    painter.drawRoundedRect(QRectF(4, 18, 40, 18), 3, 3);
    painter.setBrush(Qt::white);
    const QRectF sheet(12, 4, 24, 40);
    painter.drawRect(sheet);
    painter.setPen(QPen(QColor(30, 30, 30), 1));
    painter.setBrush(QColor(70, 70, 70));
    if (wholeScreen) {
        // A 2 x 2 grid of 8 x 13 cells at x 15 and 24.5 and y 8 and 23, which fits inside the
        // sheet; the single picture is 16 x 28.
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 2; ++c)
                painter.drawRect(QRectF(15 + c * 9.5, 8 + r * 15, 8, 13));
    } else {
        painter.drawRect(QRectF(16, 8, 16, 28));
    }
    return pixmap;
}

} // namespace

QIcon UtilsPaneIcon(int id)
{
    // Only id 100 gets the grid; any other id gets the single-picture icon.
    return QIcon(printerIcon(id == 100));
}

UtilsForm::UtilsForm(ViewerScreens &screens, QWidget *parent) : QWidget(parent), m_screens(screens)
{
    setObjectName(QStringLiteral("UtilsForm"));
    auto *layout = new QVBoxLayout(this);
    m_btnPatManager = new QPushButton(QStringLiteral("Patient Browser"), this);
    m_btnPatManager->setObjectName(QStringLiteral("btn_pat_manager"));
    m_btnPrefs = new QPushButton(QStringLiteral("Preferences..."), this);
    m_btnPrefs->setObjectName(QStringLiteral("btnPrefs"));
    layout->addWidget(m_btnPatManager);
    layout->addWidget(m_btnPrefs);

    auto *printRow = new QHBoxLayout;
    auto *printImage = new QPushButton(this);
    printImage->setObjectName(QStringLiteral("btn_print_image"));
    auto *printScreen = new QPushButton(this);
    printScreen->setObjectName(QStringLiteral("btn_print_screen"));
    // The screen button is added first, so it sits on the left of the row; each button shows only
    // its icon, with the name as a tooltip.
    for (auto [button, id, tip] : {std::tuple{printScreen, 100, "Print Screen"}, std::tuple{printImage, 101, "Print Image"}}) {
        button->setText(QString());
        button->setIcon(UtilsPaneIcon(id));
        button->setIconSize(QSize(kIconSize, kIconSize));
        button->setToolTip(QString::fromLatin1(tip));
        printRow->addWidget(button);
    }
    layout->addLayout(printRow);

    auto *capture = new QPushButton(QStringLiteral("Print Manager"), this);
    capture->setObjectName(QStringLiteral("btn_screen_capture"));
    layout->addWidget(capture);
    layout->addStretch(1);

    connect(m_btnPatManager, &QPushButton::clicked, this, &UtilsForm::btn_pat_manager_Click);
    connect(m_btnPrefs, &QPushButton::clicked, this, &UtilsForm::btnPrefs_Click);
    connect(printImage, &QPushButton::clicked, this, &UtilsForm::btn_print_image_Click);
    connect(printScreen, &QPushButton::clicked, this, &UtilsForm::btn_print_screen_Click);
    connect(capture, &QPushButton::clicked, this, &UtilsForm::btn_screen_capture_Click);
}

void UtilsForm::btn_pat_manager_Click()
{
    // An empty opener is skipped, so the click does nothing until one is installed.
    if (patientBrowserOpener())
        patientBrowserOpener()();
}

void UtilsForm::btnPrefs_Click()
{
    // Owned by the viewer window, so it stays in front of it.
    ShowViewerPrefsForm(window());
}

void UtilsForm::SetPatientBrowserOpener(std::function<void()> opener)
{
    patientBrowserOpener() = std::move(opener);
}

void UtilsForm::btn_screen_capture_Click()
{
    ShowMessage(QStringLiteral("coming soon"), MessageIcon::None);
}

void UtilsForm::btn_print_image_Click()
{
    try {
        // With no images on either screen, Print Image opens no dialog.
        if (m_screens.dv1(0)->ImageCount() == 0 && m_screens.dv1(1)->ImageCount() == 0)
            return;
        openPrintDialog(false);
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("UtilsForm btn_print_image_Click"));
    }
}

void UtilsForm::btn_print_screen_Click()
{
    try {
        openPrintDialog(true);
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("UtilsForm btn_print_screen_Click"));
    }
}

void UtilsForm::openPrintDialog(bool wholeScreen)
{
    // Without a default printer the user gets a warning and no dialog opens.
    if (!gPrinters().GetDefaultPrinter()) {
        ShowMessage(QStringLiteral("No printer configured, please contact your administration personal!"),
                    MessageIcon::Exclamation);
        return;
    }
    ViewerScreens &screens = m_screens;
    // The callback reads the selection each time it runs, not when the dialog opens; screens is
    // held by reference and wholeScreen by value.
    const auto pictures = [&screens, wholeScreen](const FilmSheet &sheet) -> FilmPictures {
        if (wholeScreen)
            return ScreenForPrint(*screens.dv1(screens.GetSelectedScreen()), sheet);
        // The image selected on either screen, else the left screen's current image.
        const auto image = screens.GetSelectedImage(0);
        if (!image)
            return FilmPictures{StandardDisplayFormat(1, 1), {}};
        return ImageForPrint(*image, sheet);
    };
    DicomPrintForm dialog(pictures, this);
    // Placed over the viewer window, then run modally through the message service.
    dialog.PlaceOver(*window());
    Messages().execDialog(dialog);
}

} // namespace viewer
