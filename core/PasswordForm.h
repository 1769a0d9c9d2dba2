#pragma once

#include <QDialog>

#include <optional>

class QLineEdit;
class QPushButton;

// "Set Password": a new password typed twice. Only an accepted OK hands a
// password back; a dialog closed any other way hands back nothing.
class PasswordForm : public QDialog
{
    Q_OBJECT

public:
    explicit PasswordForm(QWidget *parent = nullptr);

    void btnOK_Click();
    // The confirmed password, after an accepted OK.
    std::optional<QString> Password() const { return m_password; }

    QLineEdit *txtPass1() const { return m_txtPass1; }
    QLineEdit *txtPass2() const { return m_txtPass2; }

private:
    QLineEdit *m_txtPass1 = nullptr;
    QLineEdit *m_txtPass2 = nullptr;
    QPushButton *m_btnOK = nullptr;
    std::optional<QString> m_password;
};
