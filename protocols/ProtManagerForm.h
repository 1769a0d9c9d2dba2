#pragma once

#include <QWidget>

#include <memory>

class ProtEditForm;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class StepContainer;
class ThumbnailStrip;
class cProtocolItem;

// "Protocol Manager": the logged-in user's hanging protocols, the default one
// marked " (default)", a preview of the chosen protocol's steps, and New,
// Duplicate, Modify..., Default, Delete and Close. New and Modify open the
// protocol editor; Close writes the user's protocols.xml and refreshes the
// viewer's protocol bar. Every entry carries the 1-based position of its
// protocol in the user's list.
class ProtManagerForm : public QWidget
{
    Q_OBJECT

public:
    // The form's load: the list, the user's name and the help text.
    explicit ProtManagerForm(QWidget *parent = nullptr);
    ~ProtManagerForm() override;

    // The editor that New and Modify open; its OK rebuilds the list.
    void SetEditor(ProtEditForm *editor);

    // Rebuilds the list from the user's protocols; nothing is selected or
    // previewed afterwards.
    void LoadProtocolList();
    // Selects entry `index` (0-based) alone and previews its protocol.
    void SetSelectedProtocol(qint16 index);
    void ClearProtocolContent();
    void LoadProtocolInVisualBox(const std::shared_ptr<cProtocolItem> &protocol);

    // --- events
    // A mouse button released over the list at (x, y) pixels of the list.
    void lstProtocols_MouseUp(int x, int y);
    void btn_New_Click();
    void btn_Dup_Click();
    void btn_Modify_Click();
    void btn_default_Click();
    void btn_delete_Click();
    void btnClose_Click();

    // --- controls and state
    QLineEdit *txtUserName() const { return m_userName; }
    QListWidget *lstProtocols() const { return m_list; }
    QPushButton *btn_New() const { return m_new; }
    QPushButton *btn_Dup() const { return m_dup; }
    QPushButton *btn_Modify() const { return m_modify; }
    QPushButton *btn_default() const { return m_default; }
    QPushButton *btn_delete() const { return m_delete; }
    QPushButton *btnClose() const { return m_close; }
    QPlainTextEdit *txtHelp() const { return m_help; }
    QScrollArea *rz_Prot() const { return m_rzProt; }
    ThumbnailStrip &Preview() const { return *m_preview; }
    // The entry the preview shows, -1 for none.
    qint16 ShownEntry() const { return m_shownEntry; }
    // The item data of entry `row`.
    int EntryPosition(int row) const;

    static constexpr int kWidthTwips = 9630;
    static constexpr int kHeightTwips = 8010;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    // The item data of the first selected entry, 0 for none.
    qint16 GetSelectedProtocolIndex() const;
    int GetSelectedListIndex() const;
    // Every entry's text again from the protocol it designates.
    void RefreshEntryTexts();
    // Whether the editor may take another protocol: nothing open in it, or
    // the user agrees to drop what is.
    bool EditorMayBeReused();
    void OpenEditor(const std::shared_ptr<cProtocolItem> &protocol, qint16 position);

    QLineEdit *m_userName = nullptr;
    QListWidget *m_list = nullptr;
    QPushButton *m_new = nullptr;
    QPushButton *m_dup = nullptr;
    QPushButton *m_modify = nullptr;
    QPushButton *m_default = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_close = nullptr;
    QPlainTextEdit *m_help = nullptr;
    QScrollArea *m_rzProt = nullptr;
    ThumbnailStrip *m_preview = nullptr;
    ProtEditForm *m_editor = nullptr;
    qint16 m_shownEntry = -1;
};

// The text of a protocol's entry: its name, " (default)" after it for the
// default protocol.
QString ProtocolEntryText(const cProtocolItem &protocol);
