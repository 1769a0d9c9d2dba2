#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// Asks the reader to confirm a patient merge, naming the patient whose
// studies would be added. OK accepts; Cancel, and closing the dialog by its
// frame, clear the merge mode and reject.
class AddPatientRequest : public QDialog
{
    Q_OBJECT

public:
    explicit AddPatientRequest(QWidget *parent = nullptr);

    QLabel *lblWarning() const { return m_lblWarning; }
    QLabel *lblPatient() const { return m_lblPatient; }
    QPushButton *btnOK() const { return m_btnOK; }
    QPushButton *btnCancel() const { return m_btnCancel; }

    void btnOK_Click();
    void btnCancel_Click();

    static constexpr int WidthTwips = 6030;
    static constexpr int HeightTwips = 3195;

protected:
    void reject() override;

private:
    void Form_Load();

    QLabel *m_lblWarning = nullptr;
    QLabel *m_lblPatient = nullptr;
    QPushButton *m_btnOK = nullptr;
    QPushButton *m_btnCancel = nullptr;
};
