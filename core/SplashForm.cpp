#include "SplashForm.h"

#include "AppState.h"
#include "LoginSequence.h"
#include "SiblingPrograms.h"
#include "cUser.h"

#include <DbConnection.h>
#include <ErrorLog.h>
#include <MessageService.h>
#include <ProgramFolder.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {
std::function<void()> &afterLoginHandler()
{
    static std::function<void()> handler;
    return handler;
}
}

void SetAfterLoginHandler(std::function<void()> handler)
{
    afterLoginHandler() = std::move(handler);
}

SplashForm::SplashForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SplashForm"));
    setWindowTitle(QStringLiteral("Pellinor"));

    auto *brand = new QLabel(QStringLiteral("Pellinor Software"), this);
    QFont brandFont = brand->font();
    brandFont.setPointSizeF(brandFont.pointSizeF() * 1.6);
    brandFont.setBold(true);
    brand->setFont(brandFont);

    m_txtUser = new QLineEdit(this);
    m_txtUser->setObjectName(QStringLiteral("txtUser"));
    m_txtPass = new QLineEdit(this);
    m_txtPass->setObjectName(QStringLiteral("txtPass"));
    m_txtPass->setEchoMode(QLineEdit::Password);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("User Name"), m_txtUser);
    fields->addRow(QStringLiteral("Password"), m_txtPass);

    m_btnLogin = new QPushButton(QStringLiteral("Log In"), this);
    m_btnLogin->setObjectName(QStringLiteral("btnLogin"));
    m_btnLogin->setDefault(true);
    m_btnShutDown = new QPushButton(this);
    m_btnShutDown->setObjectName(QStringLiteral("btnShutDown"));
    m_btnShutDown->setToolTip(QStringLiteral("Shut down"));

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnShutDown);
    buttons->addStretch();
    buttons->addWidget(m_btnLogin);

    m_progressBar1 = new QProgressBar(this);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setRange(0, 0);   // busy indicator while a login runs
    m_progressBar1->setTextVisible(false);
    m_progressBar1->hide();

    m_lblVersion = new QLabel(this);
    m_lblVersion->setObjectName(QStringLiteral("lblVersion"));

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(2500);
    m_timer1->setSingleShot(true);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(brand);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    layout->addWidget(m_progressBar1);
    layout->addWidget(m_lblVersion);

    connect(m_btnLogin, &QPushButton::clicked, this, &SplashForm::btnLogin_Click);
    // The keyboard road: Enter in the name box goes on to the password, Enter
    // in the password box logs in, as the default button does in a dialog.
    connect(m_txtUser, &QLineEdit::returnPressed, m_txtPass, [this] { m_txtPass->setFocus(); });
    connect(m_txtPass, &QLineEdit::returnPressed, m_btnLogin, &QPushButton::click);
    connect(m_btnShutDown, &QPushButton::clicked, this, &SplashForm::btnShutDown_Click);
    connect(m_timer1, &QTimer::timeout, this, &SplashForm::Timer1_Timer);

    setFixedSize(kSize);
    Form_Load();
}

void SplashForm::Form_Load()
{
    RunLogged(QStringLiteral("SplashForm Form_Load"), [&] {
        gUsersConnection = std::make_unique<DbConnection>();
        gUsersConnection->SetDatabasePath(QDir(ProgramFolder()).filePath(QStringLiteral("database/users.mdb")));
        m_lblVersion->setText(QStringLiteral("Version 1.0.0.0"));
    });
}

void SplashForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    Form_Activate();
}

void SplashForm::Form_Activate()
{
    m_txtUser->setFocus();
    m_btnShutDown->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
}

void SplashForm::btnLogin_Click()
{
    if (m_loginRunning)
        return;
    // A missing entry is asked for where it goes, so typing goes on there.
    if (m_txtUser->text().isEmpty()) {
        ShowMessage(QStringLiteral("Please enter a user name!"), MessageIcon::Information);
        m_txtUser->setFocus();
        return;
    }
    if (m_txtPass->text().isEmpty()) {
        ShowMessage(QStringLiteral("Please enter a password!"), MessageIcon::Information);
        m_txtPass->setFocus();
        return;
    }
    m_loginRunning = true;
    m_txtUser->setEnabled(false);
    m_txtPass->setEnabled(false);
    m_btnLogin->setEnabled(false);
    m_btnShutDown->setEnabled(false);
    m_progressBar1->show();

    const LoginResult result = LogIn(m_txtUser->text(), m_txtPass->text());
    m_loginRunning = false;
    if (m_closeRequested) {
        // The window was closed while the login ran: the program ends, and a
        // session that the login opened ends with it.
        m_closeRequested = false;
        if (result == LoginResult::LoggedIn) {
            shutDownFromLogin();
        } else {
            hide();
            QCoreApplication::exit(0);
        }
        return;
    }
    switch (result) {
    case LoginResult::LoggedIn:
        // The window stays as it is, fields disabled and the progress running,
        // until the timer opens the main windows.
        m_handOverPending = true;
        m_timer1->start();
        break;
    case LoginResult::NotVerified:
    case LoginResult::Failed:
        // A users database or password salt that cannot be read is logged;
        // the reader sees the login fail instead of nothing at all.
        m_btnShutDown->setEnabled(true);
        m_progressBar1->hide();
        ShowMessage(LoginNotVerifiedMessage(), MessageIcon::Critical);
        m_txtUser->setEnabled(true);
        m_txtPass->setEnabled(true);
        m_btnLogin->setEnabled(true);
        m_txtUser->selectAll();
        m_txtUser->setFocus();
        break;
    case LoginResult::Incomplete:
        m_progressBar1->hide();
        m_txtUser->setEnabled(true);
        m_txtPass->setEnabled(true);
        m_btnLogin->setEnabled(true);
        m_btnShutDown->setEnabled(true);
        // Once the password matched, the user would otherwise be left on a
        // login window that simply came back, with no hint why.
        ShowMessage(LoginIncompleteMessage(), MessageIcon::Critical);
        break;
    }
}

void SplashForm::Timer1_Timer()
{
    m_timer1->stop();
    if (afterLoginHandler())
        afterLoginHandler()();
    // The main windows hide this window; a hand-over that failed leaves it
    // showing, and the session still belongs to it.
    if (isHidden())
        m_handOverPending = false;
}

void SplashForm::closeEvent(QCloseEvent *event)
{
    if (m_loginRunning) {
        // The login finishes its step first; then the program ends.
        m_closeRequested = true;
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
    // Between a successful login and the main windows the user is logged in
    // and the siblings run: closing then ends the session with them.
    if (m_handOverPending)
        shutDownFromLogin();
}

void SplashForm::shutDownFromLogin()
{
    m_timer1->stop();
    m_handOverPending = false;
    RunLogged(QStringLiteral("SplashForm Form_Unload"), [] {
        if (gCurrentUser)
            gCurrentUser->Logout();
        gCurrentUser.reset();
        StopDatabaseService();
        StopReceiverService();
    });
    hide();
    QCoreApplication::exit(0);
}

void SplashForm::btnShutDown_Click()
{
    // Ends the program at once: no question and no clean-up of the siblings.
    hide();
    QCoreApplication::exit(0);
}

namespace {
QPointer<SplashForm> &instance()
{
    static QPointer<SplashForm> form;
    return form;
}
}

SplashForm &DefaultSplashForm()
{
    if (!instance())
        instance() = new SplashForm;
    return *instance();
}

void ReleaseDefaultSplashForm()
{
    delete instance().data();
    instance() = nullptr;
}
