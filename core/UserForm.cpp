/*
 * Dialog that adds a user account or edits one's six names, and mirrors the result into the users
 * list it was given. Callers choose the mode with SetEditMode and, for an edit, fill the boxes
 * with FillFromRow. OK checks the entry, writes through UserAdministration on gUsersConnection,
 * rewrites the list rows and closes the connection before accepting. A refusal or an AppError
 * leaves the dialog open.
 */
#include "UserForm.h"

#include "AppState.h"
#include "DialogSupport.h"
#include "UserAdministration.h"
#include "cUser.h"

#include <AppError.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <MessageService.h>

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// The ID sits under UserRole in column 0, so a row can be found by ID even after its text is
// renamed.
constexpr int UserIdRole = Qt::UserRole;
const QString kSource = QStringLiteral("UserForm btnOK_Click");
}

UserForm::UserForm(QTreeWidget *userList, QWidget *parent)
    : QDialog(parent)
    , m_userList(userList)
{
    setObjectName(QStringLiteral("UserForm"));
    auto *form = new QFormLayout;
    // Rows are added to the form in call order, so the label order follows the calls below.
    const auto box = [this, form](const QString &name, const QString &label) {
        auto *edit = new QLineEdit(this);
        edit->setObjectName(name);
        edit->setMinimumWidth(220);
        form->addRow(label, edit);
        return edit;
    };
    m_txtUserName = box(QStringLiteral("txtUserName"), QStringLiteral("User name"));
    m_txtFamName = box(QStringLiteral("txtFamName"), QStringLiteral("Family name"));
    m_txtGivenName = box(QStringLiteral("txtGivenName"), QStringLiteral("Given name"));
    m_txtMidName = box(QStringLiteral("txtMidName"), QStringLiteral("Middle name"));
    m_txtPrefix = box(QStringLiteral("txtPrefix"), QStringLiteral("Name prefix"));
    m_txtSuffix = box(QStringLiteral("txtSuffix"), QStringLiteral("Name suffix"));

    m_btnOK = NamedButton(QStringLiteral("btnOK"), QStringLiteral("OK"), this);
    m_btnOK->setDefault(true);
    m_btnCancel = NamedButton(QStringLiteral("btnCancel"), QStringLiteral("Cancel"), this);
    connect(m_btnOK, &QPushButton::clicked, this, &UserForm::btnOK_Click);
    connect(m_btnCancel, &QPushButton::clicked, this, &UserForm::btnCancel_Click);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(RightAlignedRow({m_btnOK, m_btnCancel}));
    // The dialog starts in add mode; editing needs a later SetEditMode with a non-zero value.
    SetEditMode(0);
}

void UserForm::SetEditMode(qint16 mode)
{
    m_editMode = mode;
    setWindowTitle(mode == 0 ? QStringLiteral("Add User") : QStringLiteral("Edit User"));
}

void UserForm::FillFromRow(const QTreeWidgetItem *row)
{
    // The ID and the old name are kept for OK. Comparing the old name with the typed one is how
    // EditUserAccount tells a rename.
    m_editedId = UserIdOfRow(row);
    m_editedName = row->text(0);
    // The "Tag" property holds the ID as text, matching the add path below.
    m_txtUserName->setProperty("Tag", QString::number(m_editedId));
    m_txtUserName->setText(row->text(0));
    m_txtFamName->setText(row->text(1));
    m_txtGivenName->setText(row->text(2));
    m_txtMidName->setText(row->text(3));
    m_txtPrefix->setText(row->text(4));
    m_txtSuffix->setText(row->text(5));
}

UserNames UserForm::typedNames() const
{
    UserNames names;
    names.UserName = m_txtUserName->text();
    names.FamilyName = m_txtFamName->text();
    names.GivenName = m_txtGivenName->text();
    names.MiddleName = m_txtMidName->text();
    names.UserNamePrefix = m_txtPrefix->text();
    names.UserNameSuffix = m_txtSuffix->text();
    return names;
}

void UserForm::btnOK_Click()
{
    const UserNames names = typedNames();
    const bool adding = m_editMode == 0;
    DbConnection &users = *gUsersConnection;
    try {
        // Adding passes 0, so an account of the same name refuses the entry.
        if (const auto refusal = CheckUserEntry(users, names, adding ? 0 : m_editedId)) {
            ShowMessage(*refusal, MessageIcon::Information);
            return;
        }
        if (adding) {
            // The list row is made only after the account exists, and the Tag is set to the new
            // ID.
            m_newUserId = AddUserAccount(users, names);
            m_txtUserName->setProperty("Tag", QString::number(m_newUserId));
            WriteUserRow(new QTreeWidgetItem(m_userList), m_newUserId, names);
        } else {
            // With no user logged in, 0 is passed as the logged-in ID.
            const qint32 loggedIn = gCurrentUser ? gCurrentUser->UserID() : 0;
            if (const auto refusal = EditUserAccount(users, m_editedId, m_editedName, names, loggedIn)) {
                ShowMessage(*refusal, MessageIcon::Exclamation);
                return;
            }
            // The loop does not stop at the first match; every row with the edited ID is
            // rewritten.
            for (int i = 0; i < m_userList->topLevelItemCount(); ++i)
                if (UserIdOfRow(m_userList->topLevelItem(i)) == m_editedId)
                    WriteUserRow(m_userList->topLevelItem(i), m_editedId, names);
        }
        // A refusal or an AppError returns before this line, leaving the connection as it is.
        users.Close();
    } catch (const AppError &e) {
        showError(e);
        return;
    }
    // The dialog is accepted only after a save succeeds, so a caller sees Accepted only then.
    accept();
}

void UserForm::showError(const AppError &error)
{
    // Every failure is logged under "UserForm btnOK_Click", whichever step threw.
    LogError(error.number(), error.description(), kSource);
    ShowMessage(QStringLiteral("The user could not be saved:\n%1").arg(error.description()),
                MessageIcon::Exclamation);
}

void UserForm::btnCancel_Click()
{
    reject();
}

void UserForm::WriteUserRow(QTreeWidgetItem *row, qint32 id, const UserNames &names)
{
    row->setText(0, names.UserName);
    row->setData(0, UserIdRole, id);
    row->setText(1, names.FamilyName);
    row->setText(2, names.GivenName);
    row->setText(3, names.MiddleName);
    row->setText(4, names.UserNamePrefix);
    row->setText(5, names.UserNameSuffix);
}

qint32 UserForm::UserIdOfRow(const QTreeWidgetItem *row)
{
    // A row without an ID stored gives 0.
    return row->data(0, UserIdRole).toInt();
}
