/*
 * Builds the "Set Password" dialog: two masked boxes, a new password and its confirmation, and an
 * OK button that is the default, so Enter presses it. OK checks in turn that the first box is
 * filled, that the second is filled and that both match; each failure shows a message and leaves
 * the dialog open. Only when all pass is the password kept and the dialog accepted.
 */
#include "PasswordForm.h"

#include "DialogSupport.h"

#include <MessageService.h>

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

PasswordForm::PasswordForm(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PasswordForm"));
    setWindowTitle(QStringLiteral("Set Password"));
    setWindowIcon(QApplication::windowIcon());
    auto *form = new QFormLayout;
    m_txtPass1 = new QLineEdit(this);
    m_txtPass1->setObjectName(QStringLiteral("txtPass1"));
    m_txtPass1->setEchoMode(QLineEdit::Password);
    m_txtPass1->setMinimumWidth(200);
    m_txtPass2 = new QLineEdit(this);
    m_txtPass2->setObjectName(QStringLiteral("txtPass2"));
    m_txtPass2->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("New Password"), m_txtPass1);
    form->addRow(QStringLiteral("Confirm"), m_txtPass2);
    m_btnOK = NamedButton(QStringLiteral("btnOK"), QStringLiteral("OK"), this);
    m_btnOK->setDefault(true);
    connect(m_btnOK, &QPushButton::clicked, this, &PasswordForm::btnOK_Click);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(RightAlignedRow({m_btnOK}));
}

void PasswordForm::btnOK_Click()
{
    if (m_txtPass1->text().isEmpty()) {
        ShowMessage(QStringLiteral("Please enter a valid password!"), MessageIcon::Information);
        return;
    }
    if (m_txtPass2->text().isEmpty()) {
        ShowMessage(QStringLiteral("Please confirm password!"), MessageIcon::Information);
        return;
    }
    if (m_txtPass1->text() != m_txtPass2->text()) {
        ShowMessage(QStringLiteral("Passwords does not match!"), MessageIcon::Critical);
        return;
    }
    // The password is set just before accept, which is why Password() holds a value only after an
    // accepted OK.
    m_password = m_txtPass1->text();
    accept();
}
