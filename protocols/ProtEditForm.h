#pragma once

#include <QWidget>

#include <memory>
#include <optional>

class AddStepWizard;
class EditorStepStrip;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class StepCellSettings;
class StepContainer;
class cProtocolItem;
class cProtocolStep;

// The character a typed key puts into the protocol-name box: letters in
// upper case (ä, ö and ü too), digits, '-', the blank and backspace; nothing
// for any other character.
std::optional<QChar> ProtocolNameCharacter(QChar typed);

// "Modify Protocol": the window in which the user creates or changes one
// hanging protocol, its name, its steps and each step's cells. It works on a
// private copy; the user's protocols change only on OK, which replaces the
// opened protocol (wherever it stands now; a new one when it is gone) and
// puts it last. The protocol manager opens it and saves the file.
class ProtEditForm : public QWidget
{
    Q_OBJECT

public:
    explicit ProtEditForm(QWidget *parent = nullptr);
    ~ProtEditForm() override;

    // Opens the editor on a copy of `item`, or on a new protocol "NEW" with
    // one step when `item` is null; `index` is its 1-based position in the
    // user's list (-1 for a new one). An edit still open is dropped first.
    // Element 0 is selected.
    void LoadProtocolConfiguration(const std::shared_ptr<cProtocolItem> &item, qint16 index);
    // Loads, places and binds one more strip element.
    void AddNewStep(const std::shared_ptr<cProtocolStep> &step);
    // Back to the reset state: no protocol, no step, empty boxes.
    void ResetControls();
    void SetStepMarker(qint16 index);
    // Whether a protocol is open in the editor.
    bool IsEditing() const { return m_edited != nullptr; }

    // --- events
    void StepContainer1_Click(int index);
    void btnAdd_Click();
    void btnDuplicate_Click();
    void btnDelete_Click();
    void btnOK_Click();
    void btnCancel_Click();
    void btnViewsLibary_Click();

    // --- controls and state
    QLineEdit *txtProtocolName() const { return m_protocolName; }
    QLineEdit *txtStepName() const;
    QPushButton *btnAdd() const { return m_add; }
    QPushButton *btnDuplicate() const { return m_duplicate; }
    QPushButton *btnDelete() const { return m_delete; }
    QPushButton *btnOK() const { return m_ok; }
    QPushButton *btnCancel() const { return m_cancel; }
    QScrollArea *rz_Prot() const { return m_rzProt; }
    EditorStepStrip &Strip() const { return *m_strip; }
    StepContainer *StepContainer1(int index) const;
    StepCellSettings *frmDetails() const { return m_details; }
    AddStepWizard *Wizard() const { return m_wizard; }
    std::shared_ptr<cProtocolItem> EditedProtocol() const { return m_edited; }
    std::shared_ptr<cProtocolStep> CurrentStep() const { return m_currentStep; }
    qint16 CurrentStepIndex() const { return m_currentIndex; }
    qint16 ListPosition() const { return m_listPosition; }

    // Design size of the inner area, twips.
    static constexpr int kWidthTwips = 11895;
    static constexpr int kHeightTwips = 13575;

signals:
    // OK was accepted: the user's protocols changed.
    void Accepted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildControls();
    bool RefusedForEmptyStepName();
    void txtProtocolName_Change();
    void txtStepName_Change();

    QLineEdit *m_protocolName = nullptr;
    QPushButton *m_add = nullptr;
    QPushButton *m_duplicate = nullptr;
    QPushButton *m_delete = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QScrollArea *m_rzProt = nullptr;
    EditorStepStrip *m_strip = nullptr;
    StepCellSettings *m_details = nullptr;
    AddStepWizard *m_wizard = nullptr;

    std::shared_ptr<cProtocolItem> m_edited;
    // The protocol that was opened, as it stands in the user's list.
    std::weak_ptr<cProtocolItem> m_opened;
    std::shared_ptr<cProtocolStep> m_currentStep;
    qint16 m_currentIndex = -1;
    qint16 m_listPosition = -1;
};
