/*
 * Builds the merge confirmation dialog in twips converted to pixels and places the two buttons
 * once the other controls exist. OK accepts; Cancel and a frame close go through reject, which
 * switches merge mode off.
 */
#include "AddPatientRequest.h"

#include "MergeMode.h"

#include <Twips.h>

#include <QLabel>
#include <QPushButton>

AddPatientRequest::AddPatientRequest(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("AddPatientRequest"));
    setWindowTitle(QStringLiteral("Add Patient Confirmation"));
    setModal(true);
    // The size is fixed because the labels and buttons sit at absolute positions and would not
    // follow a resize.
    setFixedSize(TwipsToPixels(WidthTwips), TwipsToPixels(HeightTwips));

    m_lblWarning = new QLabel(QStringLiteral("WARNING ! Adding a patient may lead to comparing images of different "
                                             "patient. Are you sure you want to add the patient displayed below?"),
                              this);
    m_lblWarning->setObjectName(QStringLiteral("lblWarning"));
    m_lblWarning->setWordWrap(true);
    m_lblWarning->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_lblWarning->setGeometry(PixelRectFromTwips(135, 180, 5730, 1320));

    m_lblPatient = new QLabel(this);
    m_lblPatient->setObjectName(QStringLiteral("lblPatient"));
    m_lblPatient->setFont(QFont(QStringLiteral("Calibri"), 18));
    m_lblPatient->setAlignment(Qt::AlignCenter);
    m_lblPatient->setGeometry(PixelRectFromTwips(90, 1530, 5820, 555));

    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    m_btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_btnOK, &QPushButton::clicked, this, &AddPatientRequest::btnOK_Click);
    connect(m_btnCancel, &QPushButton::clicked, this, &AddPatientRequest::btnCancel_Click);
    // Called last, because it positions buttons that must already exist.
    Form_Load();
}

void AddPatientRequest::Form_Load()
{
    // Each button centred in one half of the dialog.
    const int half = NearestWhole(WidthTwips / 2.0);
    const int buttonWidth = 1365, buttonHeight = 600, top = 2475;
    // With half = 3015, OK's left edge is 1507.5 - 682.5 = 825 twips and Cancel's is 3015 + 825 =
    // 3840; each button is 1365 wide.
    m_btnOK->setGeometry(PixelRectFromTwips(half / 2.0 - buttonWidth / 2.0, top, buttonWidth, buttonHeight));
    m_btnCancel->setGeometry(
        PixelRectFromTwips(half + half / 2.0 - buttonWidth / 2.0, top, buttonWidth, buttonHeight));
}

void AddPatientRequest::btnOK_Click()
{
    accept();
}

void AddPatientRequest::btnCancel_Click()
{
    reject();
}

void AddPatientRequest::reject()
{
    // Overriding reject, and not only the Cancel slot, makes Escape and the frame close button
    // clear merge mode too, because QDialog routes both through reject.
    SetMergeMode(false);
    QDialog::reject();
}
