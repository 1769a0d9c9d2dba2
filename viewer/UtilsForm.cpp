#include "UtilsForm.h"

#include <ViewerPrefsForm.h>

#include <QPushButton>
#include <QVBoxLayout>

namespace {
std::function<void()> &patientBrowserOpener()
{
    static std::function<void()> opener;
    return opener;
}
} // namespace

UtilsForm::UtilsForm(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("UtilsForm"));
    m_btnPatManager = new QPushButton(QStringLiteral("Patient Browser"), this);
    m_btnPatManager->setObjectName(QStringLiteral("btn_pat_manager"));
    m_btnPrefs = new QPushButton(QStringLiteral("Preferences..."), this);
    m_btnPrefs->setObjectName(QStringLiteral("btnPrefs"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_btnPatManager);
    layout->addWidget(m_btnPrefs);
    layout->addStretch();
    connect(m_btnPatManager, &QPushButton::clicked, this, &UtilsForm::btn_pat_manager_Click);
    connect(m_btnPrefs, &QPushButton::clicked, this, &UtilsForm::btnPrefs_Click);
}

void UtilsForm::btn_pat_manager_Click()
{
    if (patientBrowserOpener())
        patientBrowserOpener()();
}

void UtilsForm::btnPrefs_Click()
{
    // Owned by the viewer window, so it stays in front of it.
    ShowViewerPrefsForm(window());
}

void UtilsForm::SetPatientBrowserOpener(std::function<void()> opener)
{
    patientBrowserOpener() = std::move(opener);
}
