// The options dialog's users page: the accounts (all but "admin"), adding,
// editing, removing them and setting their passwords.
#include "OptionForm.h"

#include "AppState.h"
#include "DialogSupport.h"
#include "PasswordForm.h"
#include "UserAdministration.h"
#include "UserForm.h"
#include "WorkstationClock.h"

#include <AppError.h>
#include <DbConnection.h>
#include <ErrorLog.h>
#include <MessageService.h>

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

QWidget *OptionForm::buildUsersPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tabUsers"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(QStringLiteral("User List"), page));
    m_lvUsers = new QTreeWidget(page);
    m_lvUsers->setObjectName(QStringLiteral("lvUsers"));
    m_lvUsers->setRootIsDecorated(false);
    m_lvUsers->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvUsers->setHeaderLabels({QStringLiteral("User name"), QStringLiteral("Family name"),
                                QStringLiteral("Given name"), QStringLiteral("Middle name"),
                                QStringLiteral("User prefix"), QStringLiteral("User suffix")});
    // Six columns of a sixth of the list's width each.
    m_lvUsers->header()->setSectionResizeMode(QHeaderView::Stretch);
    layout->addWidget(m_lvUsers);

    m_btnAddUser = NamedButton(QStringLiteral("btnAddUser"), QStringLiteral("Add user"), page);
    m_btnRemoveUser = NamedButton(QStringLiteral("btnRemoveUser"), QStringLiteral("Remove user"), page);
    m_btnRenameUser = NamedButton(QStringLiteral("btnRenameUser"), QStringLiteral("Rename User"), page);
    m_btnSetPwd = NamedButton(QStringLiteral("btnSetPwd"), QStringLiteral("Set user password"), page);
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {m_btnAddUser, m_btnRemoveUser, m_btnRenameUser, m_btnSetPwd})
        buttons->addWidget(b);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(m_btnAddUser, &QPushButton::clicked, this, &OptionForm::btnAddUser_Click);
    connect(m_btnRemoveUser, &QPushButton::clicked, this, &OptionForm::btnRemoveUser_Click);
    connect(m_btnRenameUser, &QPushButton::clicked, this, &OptionForm::btnRenameUser_Click);
    connect(m_btnSetPwd, &QPushButton::clicked, this, &OptionForm::btnSetPwd_Click);
    return page;
}

// Fills the list from the database in name order, leaving out the account named admin, then closes
// the connection. A failure is only logged, and rows read before it stay.
void OptionForm::Load_UserList()
{
    m_lvUsers->clear();
    try {
        gUsersConnection->EnsureOpen();
        for (const UserRecord &user : SelectUsersOrderByName(*gUsersConnection)) {
            if (user.Names.UserName == QLatin1String("admin"))
                continue;
            // UserForm writes the row's texts and the user's ID, which UserIdOfRow reads back
            // later.
            UserForm::WriteUserRow(new QTreeWidgetItem(m_lvUsers), user.ID, user.Names);
        }
        gUsersConnection->Close();
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("OptionForm Load_UserList"));
    }
}

// The current item may be unselected; only a selected row counts, so the buttons do nothing
// without a selection.
QTreeWidgetItem *OptionForm::selectedUserRow() const
{
    QTreeWidgetItem *row = m_lvUsers->currentItem();
    return row && row->isSelected() ? row : nullptr;
}

void OptionForm::btnAddUser_Click()
{
    UserForm editor(m_lvUsers, this);
    // Edit mode 0 is used for adding, and a new user is asked for a password right away; a
    // NewUserID of 0 after an accepted dialog means no user came back, so nothing is asked.
    editor.SetEditMode(0);
    if (Messages().execDialog(editor) != QDialog::Accepted || editor.NewUserID() == 0)
        return;
    ShowSetPasswordDialog(editor.NewUserID());
}

void OptionForm::btnRenameUser_Click()
{
    QTreeWidgetItem *row = selectedUserRow();
    if (!row)
        return;
    UserForm editor(m_lvUsers, this);
    // Mode 1 with the row's values filled in; the editor also gets the list, and its result is not
    // checked here.
    editor.SetEditMode(1);
    editor.FillFromRow(row);
    Messages().execDialog(editor);
}

void OptionForm::btnRemoveUser_Click()
{
    QTreeWidgetItem *row = selectedUserRow();
    if (!row)
        return;
    const QString question = QStringLiteral("Please confirm to delete user and user depending configuration.") +
                             QStringLiteral("\r\n\r\nUser: %1, %2 %3").arg(row->text(0), row->text(1), row->text(2));
    if (ShowMessage(question, MessageIcon::Question, MessageButtons::YesNo) != MessageResult::Yes)
        return;
    try {
        // The logged-in user's ID and the workstation time go with the request; a returned text is
        // a refusal, shown while the row stays.
        const auto refusal = RemoveUserAccount(*gUsersConnection, UserForm::UserIdOfRow(row), row->text(0),
                                               loggedInUserId(), WorkstationNow());
        if (refusal) {
            ShowMessage(*refusal, MessageIcon::Exclamation);
            return;
        }
    } catch (const AppError &e) {
        reportFailure(e, QStringLiteral("OptionForm btnRemoveUser_Click"));
        return;
    }
    // The row is deleted only after the account was removed.
    delete row;
}

void OptionForm::btnSetPwd_Click()
{
    if (QTreeWidgetItem *row = selectedUserRow())
        ShowSetPasswordDialog(UserForm::UserIdOfRow(row));
}

void OptionForm::ShowSetPasswordDialog(qint32 userId)
{
    PasswordForm dialog(this);
    // Only an accepted dialog that holds a password goes on; otherwise nothing is written.
    if (Messages().execDialog(dialog) != QDialog::Accepted || !dialog.Password())
        return;
    try {
        SetUserPassword(*gUsersConnection, userId, *dialog.Password());
        // The connection is closed only when the write succeeded.
        gUsersConnection->Close();
    } catch (const AppError &e) {
        reportFailure(e, QStringLiteral("OptionForm ShowSetPasswordDialog"));
    }
}
