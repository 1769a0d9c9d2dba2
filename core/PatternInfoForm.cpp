/*
 * Shows the SMPTE instruction dialog and stores the reader's verdict, keeping at most one dialog
 * alive at a time. ShowPatternCheck asks the installed PatternDisplay to show the pattern, then
 * shows the dialog. A button press stores a tblSMPTE row for the current user at workstation time,
 * gives the viewer back and closes the dialog. WA_DeleteOnClose then destroys it, and the QPointer
 * instance reads null again.
 */
#include "PatternInfoForm.h"

#include "AppState.h"
#include "PatternDisplay.h"
#include "UsersDatabase.h"
#include "WorkstationClock.h"
#include "WindowPlacement.h"
#include "cUser.h"

#include <AppError.h>
#include <DbConnection.h>
#include <ErrorLog.h>

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
constexpr int kWidth = 540;
constexpr int kHeight = 300;
constexpr int kButtonWidth = 110;
constexpr int kButtonHeight = 30;
}

PatternInfoForm::PatternInfoForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PatternInfoForm"));
    setWindowTitle(QStringLiteral("SMPTE Pattern Info"));
    setFixedSize(kWidth, kHeight);

    m_lblInfo = new QLabel(this);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
    // The label fills the dialog above the buttons: at 540 x 300 it is 540 - 30 = 510 wide and 300
    // - 30 - 30 = 240 high.
    m_lblInfo->setGeometry(15, 5, kWidth - 30, kHeight - kButtonHeight - 30);
    m_lblInfo->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblInfo->setWordWrap(false);

    m_btnOk1 = new QPushButton(QStringLiteral("OK"), this);
    m_btnOk1->setObjectName(QStringLiteral("btnOK_1"));
    m_btnOk0 = new QPushButton(QStringLiteral("Not OK"), this);
    m_btnOk0->setObjectName(QStringLiteral("btnOK_0"));
    connect(m_btnOk1, &QPushButton::clicked, this, [this] { btnOK_Click(1); });
    connect(m_btnOk0, &QPushButton::clicked, this, [this] { btnOK_Click(0); });

    Form_Load();
}

QString PatternInfoForm::InfoText()
{
    // Line ends are '\n': a label shows a carriage return as a glyph of its own.
    return QStringLiteral("\n"
                          "The SMPTE pattern is a universal pattern with which you can \n"
                          "visual check geometry, focus, white luminance, bandwidth and display \n"
                          "curve. \n"
                          "We suggest to check on display curve. Therefore, check the \n"
                          "patches with the 5% gray square on black and the 95% white \n"
                          "square on white. The gray squares should be visible if the system \n"
                          "is calibrated according to the DICOM display function.\n"
                          "\n"
                          "If the image is clear, well-aligned, crisp and stable, then click on \"OK\".\n");
}

void PatternInfoForm::Form_Load()
{
    m_lblInfo->setText(InfoText());
    // Each button centred in its half of the dialog.
    const int okLeft = width() / 4 - kButtonWidth / 2;
    const int top = height() - kButtonHeight - 15;
    m_btnOk1->setGeometry(okLeft, top, kButtonWidth, kButtonHeight);
    m_btnOk0->setGeometry(okLeft + width() / 2, top, kButtonWidth, kButtonHeight);
}

void PatternInfoForm::btnOK_Click(int index)
{
    // A throw skips every later step, so the dialog stays open with the flag still false, and the
    // viewer is given back only when the dialog closes some other way.
    RunLogged(QStringLiteral("PatternInfoForm btnOK_Click"), [&] {
        if (!gUsersConnection)
            throw AppError(ErrorNumber::Database, QStringLiteral("The users database connection was not made"));
        if (!gCurrentUser)
            throw AppError(ErrorNumber::InvalidUseOfNull, QStringLiteral("No user is logged in"));
        gUsersConnection->EnsureOpen();
        InsertSmpte(*gUsersConnection, gCurrentUser->UserID(), index == 1, WorkstationNow());
        gUsersConnection->Close();
        restoreViewer();
        // Set before close(): closing a visible QDialog reaches done() through reject(), which
        // would otherwise restore the viewer a second time.
        m_verdictRecorded = true;
        close();
    });
}

void PatternInfoForm::restoreViewer()
{
    // With no display installed there is nothing to clear or show again.
    if (PatternDisplay *display = GetPatternDisplay()) {
        display->ClearViewports();
        display->RestorePanes();
    }
}

void PatternInfoForm::done(int result)
{
    // Without a verdict nothing is stored, but the reader gets the viewer back.
    if (!m_verdictRecorded)
        restoreViewer();
    QDialog::done(result);
}

namespace {
QPointer<PatternInfoForm> &instance()
{
    static QPointer<PatternInfoForm> form;
    return form;
}
}

PatternInfoForm &DefaultPatternInfoForm()
{
    // The QPointer reads null both before the first use and after the dialog deleted itself on
    // closing.
    if (!instance()) {
        instance() = new PatternInfoForm;
        instance()->setAttribute(Qt::WA_DeleteOnClose);
    }
    return *instance();
}

bool PatternInfoFormLoaded()
{
    return !instance().isNull();
}

void ShowPatternCheck(QWidget *owner)
{
    if (PatternDisplay *display = GetPatternDisplay())
        display->ShowPattern();
    PatternInfoForm &form = DefaultPatternInfoForm();
    if (owner) {
        // Reparenting with the current flags plus Qt::Dialog keeps the form a separate window; a
        // plain setParent would turn it into a child widget inside the owner.
        if (form.parentWidget() != owner)
            form.setParent(owner, form.windowFlags() | Qt::Dialog);
        const QRect area = owner->frameGeometry();
        // The frame's top-left goes to the owner's centre less half the frame: an owner centre of
        // (500, 400) and a frame of 560 x 330 give (220, 235).
        PlaceFrame(form, area.center() - QPoint(form.frameSize().width() / 2, form.frameSize().height() / 2));
    }
    form.show();
    form.raise();
    form.activateWindow();
}
