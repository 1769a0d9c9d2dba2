#pragma once

#include <QSize>
#include <QWidget>

#include <functional>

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
    // Its fixed size; tests that drive the installed program find it by it.
    static constexpr QSize kSize{420, 240};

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
    // Closing the window ends the program; while a user is logged in (the
    // hand-over to the main windows) the siblings are stopped first.
    void closeEvent(QCloseEvent *event) override;

private:
    void Form_Load();
    void Form_Activate();
    void btnLogin_Click();
    void btnShutDown_Click();
    void Timer1_Timer();
    void shutDownFromLogin();

    QLineEdit *m_txtUser = nullptr;
    QLineEdit *m_txtPass = nullptr;
    QPushButton *m_btnLogin = nullptr;
    QPushButton *m_btnShutDown = nullptr;
    QProgressBar *m_progressBar1 = nullptr;
    QLabel *m_lblVersion = nullptr;
    QTimer *m_timer1 = nullptr;
    bool m_loginRunning = false;
    bool m_closeRequested = false;
    bool m_handOverPending = false;   // logged in, main windows not up yet
};

// What Timer1 does once a login has succeeded (the timer has stopped itself
// first): the main windows are opened by the layer above the core, which
// installs its handler at start-up. Without one the timer does nothing.
void SetAfterLoginHandler(std::function<void()> handler);

// The one login window of the run, made on first use.
SplashForm &DefaultSplashForm();
// Destroys it (tests; the program keeps it to the end).
void ReleaseDefaultSplashForm();
