#pragma once

#include <QDialog>

#include <array>

class QPushButton;
class QRadioButton;

// The step type the add-step wizard returned last: 0 custom, 1 all screen
// captures, 2 all new views, -1 cancelled.
extern qint16 gAddStepResult;

// "Add Step Wizard": the reader picks the type of the step the protocol
// editor is about to add. OK leaves the chosen type in gAddStepResult,
// Cancel (also Escape or closing the window) leaves -1. The dialog is only
// hidden, so the next showing offers the last choice again.
class AddStepWizard : public QDialog
{
    Q_OBJECT

public:
    explicit AddStepWizard(QWidget *parent = nullptr);

    QRadioButton *rbStepType(int index) const;
    QPushButton *btnOK() const { return m_ok; }
    QPushButton *btnCancel() const { return m_cancel; }

    void btnOK_Click();
    void btnCancel_Click();

    // Closing through the window frame or Escape counts as Cancel.
    void reject() override;

private:
    std::array<QRadioButton *, 3> m_types{};
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};
