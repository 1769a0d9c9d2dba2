#pragma once

#include "UsersDatabase.h"

#include <QDialog>

class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// The user editor of the options dialog's users page: adds an account (with
// its preferences row and MG presets) or edits the six names of one, and
// writes the users list's row. After an add the page asks for the new user's
// password.
class UserForm : public QDialog
{
    Q_OBJECT

public:
    // `userList` is the page's list, whose rows the editor writes.
    explicit UserForm(QTreeWidget *userList, QWidget *parent = nullptr);

    // 0 adds a user ("Add User"), any other value edits the user whose ID
    // the tag of txtUserName holds ("Edit User").
    qint16 EditMode() const { return m_editMode; }
    void SetEditMode(qint16 mode);
    // Fills the boxes (and the ID) from a row of the users list.
    void FillFromRow(const QTreeWidgetItem *row);

    void btnOK_Click();
    void btnCancel_Click();
    // The ID of the user the last OK added; 0 when none was added.
    qint32 NewUserID() const { return m_newUserId; }

    QLineEdit *txtUserName() const { return m_txtUserName; }
    QLineEdit *txtFamName() const { return m_txtFamName; }
    QLineEdit *txtGivenName() const { return m_txtGivenName; }
    QLineEdit *txtMidName() const { return m_txtMidName; }
    QLineEdit *txtPrefix() const { return m_txtPrefix; }
    QLineEdit *txtSuffix() const { return m_txtSuffix; }

    // A users-list row: text the user name, the ID kept with it, the five
    // other names in the next columns.
    static void WriteUserRow(QTreeWidgetItem *row, qint32 id, const UserNames &names);
    static qint32 UserIdOfRow(const QTreeWidgetItem *row);

private:
    UserNames typedNames() const;
    void showError(const class AppError &error);

    QTreeWidget *m_userList = nullptr;
    qint16 m_editMode = 0;
    qint32 m_editedId = 0;
    QString m_editedName;
    qint32 m_newUserId = 0;
    QLineEdit *m_txtUserName = nullptr;
    QLineEdit *m_txtFamName = nullptr;
    QLineEdit *m_txtGivenName = nullptr;
    QLineEdit *m_txtMidName = nullptr;
    QLineEdit *m_txtPrefix = nullptr;
    QLineEdit *m_txtSuffix = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};
