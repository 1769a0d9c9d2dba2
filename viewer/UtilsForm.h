#pragma once

#include <QWidget>

#include <functional>

class QPushButton;

// The viewer's utilities pane: brings the patient manager to the front
// ("Patient Browser") and opens the viewing preferences ("Preferences...")
// over the viewer window.
class UtilsForm : public QWidget
{
    Q_OBJECT

public:
    explicit UtilsForm(QWidget *parent = nullptr);

    void btn_pat_manager_Click();
    void btnPrefs_Click();

    QPushButton *btn_pat_manager() const { return m_btnPatManager; }
    QPushButton *btnPrefs() const { return m_btnPrefs; }

    // Who shows the patient manager: its subsystem installs it, so the
    // viewer does not depend on it. Without one the button does nothing.
    static void SetPatientBrowserOpener(std::function<void()> opener);

private:
    QPushButton *m_btnPatManager = nullptr;
    QPushButton *m_btnPrefs = nullptr;
};
