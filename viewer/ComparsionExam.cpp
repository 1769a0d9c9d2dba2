#include "ComparsionExam.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLocale>

ComparsionExam::ComparsionExam(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ComparsionExam"));
    static const char *const names[4] = {"cboNew", "cboPrevious", "cboOld", "cboOldest"};
    static const char *const labels[4] = {"New", "Previous", "Old", "Oldest"};
    auto *layout = new QFormLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    for (int k = 0; k < 4; ++k) {
        m_choosers[k] = new QComboBox(this);
        m_choosers[k]->setObjectName(QString::fromLatin1(names[k]));
        layout->addRow(QString::fromLatin1(labels[k]), m_choosers[k]);
    }
}

void ComparsionExam::UpdateDateCollection(const QList<QDateTime> &dates)
{
    m_dates = dates;
    QStringList texts;
    for (const QDateTime &date : dates)
        texts << QLocale::c().toString(date.date(), QStringLiteral("MMM dd yyyy"));
    for (int k = 0; k < 4; ++k) {
        QComboBox *box = m_choosers[k];
        box->clear();
        box->addItems(texts);
        box->setCurrentIndex(texts.isEmpty() ? -1 : std::min(k, int(texts.size()) - 1));
    }
}

std::optional<QDate> ComparsionExam::DateOfExam(int examCode) const
{
    if (examCode < 0 || examCode > 3 || m_dates.isEmpty())
        return std::nullopt;
    const int index = m_choosers[examCode]->currentIndex();
    if (index < 0 || index >= m_dates.size())
        return std::nullopt;
    return m_dates[index].date();
}

QComboBox *ComparsionExam::Chooser(int examCode) const
{
    return examCode >= 0 && examCode < 4 ? m_choosers[examCode] : nullptr;
}
