#pragma once

// The utilities pane of the viewer window: printing the selected image or
// the selected screen to a DICOM printer, and the print manager. The pane
// keeps a row free at its top for the buttons that open the patient browser
// and the preferences.

#include <QWidget>

class QPushButton;
class QVBoxLayout;
class ViewerScreens;

namespace viewer {

class UtilsForm : public QWidget
{
    Q_OBJECT

public:
    explicit UtilsForm(ViewerScreens &screens, QWidget *parent = nullptr);

    // The row where the patient browser and preferences buttons go.
    QVBoxLayout *NavigationRow() const { return m_navigation; }

    void btn_print_image_Click();
    void btn_print_screen_Click();
    void btn_screen_capture_Click();

private:
    void openPrintDialog(bool wholeScreen);

    ViewerScreens &m_screens;
    QVBoxLayout *m_navigation = nullptr;
};

// The pane's icons: 100 print screen, 101 print image, 48 pixels.
QIcon UtilsPaneIcon(int id);

} // namespace viewer
