#pragma once

#include "cPrinters.h"

#include <QDialog>

#include <memory>

class AppError;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QTreeWidgetItem;

// The workstation's "Options": the DICOM page (the local AE title and port,
// the remote nodes), the users page (accounts and passwords) and the print
// page (each printer's film settings and the default printer). Loaded hidden
// by the login's timer, shown modally by the patient manager's "Config";
// "OK" and "Cancel" hide it. Nodes, users and passwords are written when they
// are changed; "OK" stores the local AE title and port and the shown
// printer's settings.
class OptionForm : public QDialog
{
    Q_OBJECT

public:
    explicit OptionForm(QWidget *parent = nullptr);
    ~OptionForm() override;

    // --- DICOM page
    void Load_RemoteNodes();
    void btnAdd_Click();
    void btnDelete_Click();
    void btnOK_Click();
    void btnCancel_Click();

    // --- users page
    void Load_UserList();
    void btnAddUser_Click();
    void btnRenameUser_Click();
    void btnRemoveUser_Click();
    void btnSetPwd_Click();
    // Shows the password dialog for the user; a confirmed password is stored
    // as its digest, a dialog closed another way stores nothing.
    void ShowSetPasswordDialog(qint32 userId);

    // --- print page
    void cbPrinter_Click(int index);
    // Writes the current printer's settings; false (with a message) when
    // that failed. True with no current printer.
    bool SaveCurrentPrinterSettings();
    cPrinters::Ptr CurrentPrinter() const { return m_currentPrinter; }

    Q_INVOKABLE void Unload();

    QTabWidget *TabControl() const { return m_tabs; }
    QLineEdit *txtLocalAET() const { return m_txtLocalAET; }
    QLineEdit *txtLocalPort() const { return m_txtLocalPort; }
    QTreeWidget *ListView1() const { return m_listView1; }
    QLineEdit *txtAlias() const { return m_txtAlias; }
    QLineEdit *txtRemoteHost() const { return m_txtRemoteHost; }
    QLineEdit *txtRemotePort() const { return m_txtRemotePort; }
    QLineEdit *txtRemoteAET() const { return m_txtRemoteAET; }
    QComboBox *cboDicomType() const { return m_cboDicomType; }
    QTreeWidget *lvUsers() const { return m_lvUsers; }
    QComboBox *cbPrinter() const { return m_cbPrinter; }
    QCheckBox *chkDefault() const { return m_chkDefault; }
    QComboBox *PrinterListBox(int list) const { return m_printerLists[list]; }
    QLineEdit *txtConfigInfo() const { return m_txtConfigInfo; }
    QGroupBox *grpFilmSession() const { return m_grpFilmSession; }
    QGroupBox *grpFilmBoxAttributes() const { return m_grpFilmBoxAttributes; }

    // The type texts of the node list, index = RemoteType.
    static QStringList DicomTypeTexts();

private:
    QWidget *buildDicomPage();
    QWidget *buildUsersPage();
    QWidget *buildPrintPage();
    void Form_Load();
    void addNodeRow(qint32 id, const QString &alias, const QString &host, const QString &port, const QString &aet,
                    int type);
    void addPrinterEntry(const QString &alias, qint32 id);
    void showPrinter(const cPrinter &printer);
    void printerControlChanged();
    QStringList listedAliases() const;
    QTreeWidgetItem *selectedUserRow() const;
    qint32 loggedInUserId() const;
    // A failed change: logged under the source, and the reader is told.
    void reportFailure(const AppError &error, const QString &source);

    QTabWidget *m_tabs = nullptr;
    QLineEdit *m_txtLocalAET = nullptr;
    QLineEdit *m_txtLocalPort = nullptr;
    QTreeWidget *m_listView1 = nullptr;
    QLineEdit *m_txtAlias = nullptr;
    QLineEdit *m_txtRemoteHost = nullptr;
    QLineEdit *m_txtRemotePort = nullptr;
    QLineEdit *m_txtRemoteAET = nullptr;
    QComboBox *m_cboDicomType = nullptr;
    QPushButton *m_btnAdd = nullptr;
    QPushButton *m_btnDelete = nullptr;
    QTreeWidget *m_lvUsers = nullptr;
    QPushButton *m_btnAddUser = nullptr;
    QPushButton *m_btnRemoveUser = nullptr;
    QPushButton *m_btnRenameUser = nullptr;
    QPushButton *m_btnSetPwd = nullptr;
    QComboBox *m_cbPrinter = nullptr;
    QCheckBox *m_chkDefault = nullptr;
    QGroupBox *m_grpFilmSession = nullptr;
    QGroupBox *m_grpFilmBoxAttributes = nullptr;
    QComboBox *m_printerLists[9] = {};
    QLineEdit *m_txtConfigInfo = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;

    cPrinters::Ptr m_currentPrinter;
    bool m_showingPrinter = false;
};

// The dialog of the login, made (loaded) on first call; log-off unloads it.
OptionForm &DefaultOptionForm();
bool OptionFormLoaded();
// Shows the dialog modally, owned by `owner`.
void ShowOptionForm(QWidget *owner);
