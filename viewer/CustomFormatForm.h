#pragma once

#include <QDialog>

#include <functional>

class QPushButton;

// "Custom Formats": sixteen buttons, one per grid of 1 to 4 rows and 1 to 4
// columns, that set the grid of one screen. The dialog stays open, so
// several grids can be tried in turn; "Close" hides it.
class CustomFormatForm : public QDialog
{
    Q_OBJECT

public:
    // Called with the screen, rows and columns of a chosen grid.
    using FormatCall = std::function<void(int screen, long rows, long columns)>;
    explicit CustomFormatForm(QWidget *parent = nullptr);

    void SetFormatCall(FormatCall call) { m_call = std::move(call); }
    // Places the dialog's frame (twips), whole on its monitor, and remembers
    // the screen it acts on.
    void Preset(long top, long left, int screen);
    int Screen() const { return m_screen; }
    QPushButton *btnFormat(int k) const { return m_buttons[k]; }

private:
    void btnFormat_Click(int k);

    QPushButton *m_buttons[16] = {};
    FormatCall m_call;
    int m_screen = 0;
};

// The one dialog of the run (made on first use).
CustomFormatForm &DefaultCustomFormatForm();
