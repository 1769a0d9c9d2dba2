#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The daily SMPTE check: while the test pattern is on the viewer this small
// modeless dialog says what to look at and takes the verdict, "OK" or
// "Not OK". Every press stores one row in tblSMPTE; the login looks for an
// "OK" row of the user's day to decide whether the pattern is shown again.
// Closed without a verdict (Esc, the close box) it records nothing, so the
// check comes again at the next login, and still gives the viewer back.
class PatternInfoForm : public QDialog
{
    Q_OBJECT

public:
    explicit PatternInfoForm(QWidget *parent = nullptr);

    QLabel *lblInfo() const { return m_lblInfo; }
    // btnOK(1) is "OK", btnOK(0) "Not OK": the index is the verdict.
    QPushButton *btnOK(int index) const { return index == 1 ? m_btnOk1 : m_btnOk0; }

    // The instruction text as the dialog shows it.
    static QString InfoText();

    // Every way the dialog closes ends here.
    void done(int result) override;

private:
    void Form_Load();
    void btnOK_Click(int index);
    // Removes the pattern and shows the viewer's docking panes again.
    static void restoreViewer();

    bool m_verdictRecorded = false;

    QLabel *m_lblInfo = nullptr;
    QPushButton *m_btnOk1 = nullptr;
    QPushButton *m_btnOk0 = nullptr;
};

// The dialog of the run, made on first use; a verdict closes and destroys it,
// so the next use makes a new one.
PatternInfoForm &DefaultPatternInfoForm();
bool PatternInfoFormLoaded();

// Shows the pattern on the viewer, then the dialog modeless, owned by
// `owner` (so it stays in front of it) and centred over it, raised and
// given the focus. With a null owner the dialog is a window of its own.
void ShowPatternCheck(QWidget *owner);
