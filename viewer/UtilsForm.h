#pragma once

// The utilities pane of the viewer window: the patient browser (brings the
// patient manager to the front), the viewing preferences, printing the
// selected image or the selected screen to a DICOM printer, and the print
// manager.

#include <QWidget>

#include <functional>

class QPushButton;
class ViewerScreens;

namespace viewer {

class UtilsForm : public QWidget
{
    Q_OBJECT

public:
    explicit UtilsForm(ViewerScreens &screens, QWidget *parent = nullptr);

    void btn_pat_manager_Click();
    void btnPrefs_Click();
    void btn_print_image_Click();
    void btn_print_screen_Click();
    void btn_screen_capture_Click();

    QPushButton *btn_pat_manager() const { return m_btnPatManager; }
    QPushButton *btnPrefs() const { return m_btnPrefs; }

    // Who shows the patient manager: its subsystem installs it, so the
    // viewer does not depend on it. Without one the button does nothing.
    static void SetPatientBrowserOpener(std::function<void()> opener);

private:
    void openPrintDialog(bool wholeScreen);

    ViewerScreens &m_screens;
    QPushButton *m_btnPatManager = nullptr;
    QPushButton *m_btnPrefs = nullptr;
};

// The pane's icons: 100 print screen, 101 print image, 48 pixels.
QIcon UtilsPaneIcon(int id);

} // namespace viewer
