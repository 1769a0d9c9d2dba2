/*
 * Options dialog with DICOM, users and print pages. The constructor builds the three tabs and the
 * buttons and then loads current values into them; OK checks the local AE title and port, saves
 * the printer settings, then applies the DICOM settings, which may restart the receiver, and
 * closes only when they were applied. One shared instance is kept by a DefaultWindow and shown
 * over an owner.
 */
#include "OptionForm.h"

#include "AppState.h"
#include "DialogSupport.h"
#include "DicomEntryChecks.h"
#include "LocalDicomSettings.h"
#include "cUser.h"

#include <AppError.h>
#include <ErrorLog.h>
#include <MessageService.h>

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <exception>

OptionForm::OptionForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("OptionForm"));
    setWindowTitle(QStringLiteral("Options"));
    // The icon the viewer window shows: the program's own.
    setWindowIcon(QApplication::windowIcon());

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabControl"));
    m_tabs->addTab(buildDicomPage(), QStringLiteral("DICOM"));
    m_tabs->addTab(buildUsersPage(), QStringLiteral("Users Management"));
    m_tabs->addTab(buildPrintPage(), QStringLiteral("Print Management"));

    m_btnOK = NamedButton(QStringLiteral("btnOK"), QStringLiteral("OK"), this);
    m_btnCancel = NamedButton(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this);
    connect(m_btnOK, &QPushButton::clicked, this, &OptionForm::btnOK_Click);
    connect(m_btnCancel, &QPushButton::clicked, this, &OptionForm::btnCancel_Click);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addLayout(RightAlignedRow({m_btnOK, m_btnCancel}));

    // Runs last, as it fills widgets that the three page builders create.
    Form_Load();
}

OptionForm::~OptionForm() = default;

void OptionForm::Form_Load()
{
    const QString source = QStringLiteral("OptionForm Form_Load");
    // Failures are logged, not shown; the dialog still opens with whatever was loaded.
    try {
        LoadDicomSettings();
        m_txtLocalAET->setText(gLocalAET);
        m_txtLocalPort->setText(QString::number(gLocalPort));
        Load_RemoteNodes();
        Load_UserList();
        // With a printer listed, the first is selected, and when none has been taken yet the
        // printer handler runs for entry 0 to fill the page.
        if (m_cbPrinter->count() > 0) {
            m_cbPrinter->setCurrentIndex(0);
            if (!m_currentPrinter)
                cbPrinter_Click(0);
        }
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), source);
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), source);
    }
}

void OptionForm::btnOK_Click()
{
    const QString aet = m_txtLocalAET->text();
    const QString portText = m_txtLocalPort->text();
    // The refusal names the box to focus by object name, found with findChild.
    if (const auto refusal = CheckLocalDicomSettings(aet, portText)) {
        ShowMessage(refusal->message, refusal->icon);
        if (auto *box = findChild<QWidget *>(refusal->control))
            box->setFocus();
        return;
    }
    const qint32 port = *ParsePort(portText);
    // Warns only when a port below LowestUnprivilegedPort is newly chosen: 104 over a current
    // 11112 warns, keeping 104 does not; the warning does not stop the change.
    if (port < LowestUnprivilegedPort && port != gLocalPort)
        ShowMessage(PrivilegedPortWarning(), MessageIcon::Exclamation);
    // Printer settings are saved before the DICOM ones; a failure keeps the dialog open and
    // applies nothing.
    if (!SaveCurrentPrinterSettings())
        return;
    LocalDicomApply outcome;
    {
        // Up to a few seconds while the receiver is tried on the new port.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        outcome = ApplyLocalDicomSettings(aet, port);
        QApplication::restoreOverrideCursor();
    }
    switch (outcome) {
    case LocalDicomApply::Applied:
        break;
    case LocalDicomApply::NotWritten:
        ShowMessage(QStringLiteral("The local AE title and port could not be written to qarvel.ini."),
                    MessageIcon::Exclamation);
        return;
    case LocalDicomApply::PortRefused:
        // The box shows again what is in force; the dialog stays for another try.
        m_txtLocalAET->setText(gLocalAET);
        m_txtLocalPort->setText(QString::number(gLocalPort));
        m_txtLocalPort->setFocus();
        ShowMessage(LocalPortRefusedMessage(port, gLocalPort), MessageIcon::Exclamation);
        return;
    }
    accept();
}

void OptionForm::btnCancel_Click()
{
    reject();
}

void OptionForm::reportFailure(const AppError &error, const QString &source)
{
    // The error goes both to the log under `source` and to the user.
    LogError(error.number(), error.description(), source);
    ShowMessage(QStringLiteral("The change could not be saved:\n%1").arg(error.description()),
                MessageIcon::Exclamation);
}

qint32 OptionForm::loggedInUserId() const
{
    // 0 when no user is logged in.
    return gCurrentUser ? gCurrentUser->UserID() : 0;
}

void OptionForm::Unload()
{
    // deleteLater frees the dialog only after the current event is handled, so the caller's stack
    // stays valid.
    hide();
    deleteLater();
}

namespace {
DefaultWindow<OptionForm> &defaultForm()
{
    // Built on the first call and kept for the program's life.
    static DefaultWindow<OptionForm> form;
    return form;
}
} // namespace

OptionForm &DefaultOptionForm()
{
    return defaultForm().Get();
}

bool OptionFormLoaded()
{
    return defaultForm().Loaded();
}

void ShowOptionForm(QWidget *owner)
{
    // Shows the shared instance, creating it on first use, over `owner`.
    ExecDialogOwnedBy(DefaultOptionForm(), owner);
}
