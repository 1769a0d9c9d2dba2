#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;

// The login window: the first window of the workstation, loaded once and
// kept for the whole run (hidden while a user works, shown again at log-off).
class SplashForm : public QWidget
{
    Q_OBJECT

public:
    explicit SplashForm(QWidget *parent = nullptr);

    QLineEdit *txtUser() const { return m_txtUser; }
    QLineEdit *txtPass() const { return m_txtPass; }
    QPushButton *btnLogin() const { return m_btnLogin; }
    QPushButton *btnShutDown() const { return m_btnShutDown; }
    QProgressBar *ProgressBar1() const { return m_progressBar1; }
    QLabel *lblVersion() const { return m_lblVersion; }
    // One-shot, 2500 ms, not running until a login arms it.
    QTimer *Timer1() const { return m_timer1; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void Form_Load();
    void Form_Activate();
    void btnShutDown_Click();

    QLineEdit *m_txtUser = nullptr;
    QLineEdit *m_txtPass = nullptr;
    QPushButton *m_btnLogin = nullptr;
    QPushButton *m_btnShutDown = nullptr;
    QProgressBar *m_progressBar1 = nullptr;
    QLabel *m_lblVersion = nullptr;
    QTimer *m_timer1 = nullptr;
};

// The one login window of the run, made on first use.
SplashForm &DefaultSplashForm();
// Destroys it (tests; the program keeps it to the end).
void ReleaseDefaultSplashForm();
