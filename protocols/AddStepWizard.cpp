/*
 * Builds the modal step-type dialog: three radio buttons, each beside a wrapped description in a
 * two-column grid, over a right-aligned OK and Cancel. The choice leaves the dialog only through
 * the global gAddStepResult. OK writes the index of the checked radio button before accepting.
 * Every way of rejecting goes through the reject override and writes -1, so the caller reads the
 * global once the dialog has closed.
 */
#include "AddStepWizard.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

// Starts at 0, so before any showing it reads as the custom step.
qint16 gAddStepResult = 0;

AddStepWizard::AddStepWizard(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("AddStepWizard"));
    setWindowTitle(QStringLiteral("Add Step Wizard"));
    setModal(true);

    auto *group = new QGroupBox(QStringLiteral("Select step type"), this);
    group->setObjectName(QStringLiteral("frmStepType"));
    auto *grid = new QGridLayout(group);
    const char *captions[] = {"Custom Step", "All Screen Captures Step", "All New Views Step"};
    const char *labels[] = {"User defined layout",
                            "This step will display all secondary captures performed for this patient",
                            "This step will display all images from latest exam"};
    for (int i = 0; i < 3; ++i) {
        auto *radio = new QRadioButton(QString::fromLatin1(captions[i]), group);
        radio->setObjectName(QStringLiteral("rbStepType_%1").arg(i));
        auto *label = new QLabel(QString::fromLatin1(labels[i]), group);
        label->setObjectName(QStringLiteral("lblStepType_%1").arg(i));
        label->setWordWrap(true);
        label->setMinimumWidth(320);
        grid->addWidget(radio, i, 0, Qt::AlignTop);
        grid->addWidget(label, i, 1, Qt::AlignTop);
        m_types[static_cast<std::size_t>(i)] = radio;
    }
    // Radio buttons in one group box exclude each other, so checking the first one here keeps
    // exactly one checked from the first showing on.
    m_types[0]->setChecked(true);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("btnOK"));
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    connect(m_ok, &QPushButton::clicked, this, &AddStepWizard::btnOK_Click);
    connect(m_cancel, &QPushButton::clicked, this, &AddStepWizard::btnCancel_Click);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addLayout(buttons);
}

QRadioButton *AddStepWizard::rbStepType(int index) const
{
    // An out-of-range index gives null instead of reading past the array.
    return index >= 0 && index < 3 ? m_types[static_cast<std::size_t>(index)] : nullptr;
}

void AddStepWizard::btnOK_Click()
{
    for (int i = 0; i < 3; ++i)
        if (m_types[static_cast<std::size_t>(i)]->isChecked()) {
            // The checked button's index becomes the result, so the second button gives 1. It is
            // written before accept(), so it is already set when the dialog's exec() returns.
            gAddStepResult = static_cast<qint16>(i);
            break;
        }
    accept();
}

void AddStepWizard::btnCancel_Click()
{
    // Routed through reject(), so Cancel, Escape and the window frame share the one path that
    // stores -1.
    reject();
}

void AddStepWizard::reject()
{
    // Stored before the base call ends the dialog's event loop, so the caller already sees -1.
    gAddStepResult = -1;
    QDialog::reject();
}
