/*
 * Builds the dialog that maps exam codes to study dates and reads the chosen dates back.
 * UpdateDateCollection fills the labels and both lists from a newest-first date list.
 * GetComparsionDate later parses the text each control shows, so that text, written and read in
 * one fixed format, is the only record of the choice.
 */
#include "ComparsionExam.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Written and parsed in the C locale, so month names round-trip whatever the system language is.
const QString kDateFormat = QStringLiteral("MMM dd yyyy");

QString dateText(const QDateTime &date)
{
    return QLocale::c().toString(date.date(), kDateFormat);
}

QDate textDate(const QString &text)
{
    const QDate date = QLocale::c().toDate(text.trimmed(), kDateFormat);
    // Text that does not parse, such as an empty label or a list with no current item, gives the
    // zero date.
    return date.isValid() ? date : ComparsionExam::ZeroDate();
}

} // namespace

ComparsionExam::ComparsionExam(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("ComparsionExam"));
    setWindowTitle(QStringLiteral("Comparsion Exam Edition"));
    setModal(true);

    auto *note = new QLabel(QStringLiteral("The protocol automatically matches exam dates with New, Previous, Old "
                                           "and Oldest tags. You can change Previous and Old tags for this review."),
                            this);
    note->setWordWrap(true);
    m_lblNew = new QLabel(this);
    m_lblNew->setObjectName(QStringLiteral("lblNew"));
    m_cboPrevious = new QComboBox(this);
    m_cboPrevious->setObjectName(QStringLiteral("cboPrevious"));
    m_cboOld = new QComboBox(this);
    m_cboOld->setObjectName(QStringLiteral("cboOld"));
    m_lblOldest = new QLabel(this);
    m_lblOldest->setObjectName(QStringLiteral("lblOldest"));
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setObjectName(QStringLiteral("btnOK"));
    // OK only hides the dialog, which keeps its controls' choice until the next refill.
    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::hide);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("New:"), m_lblNew);
    form->addRow(QStringLiteral("Previous:"), m_cboPrevious);
    form->addRow(QStringLiteral("Old:"), m_cboOld);
    form->addRow(QStringLiteral("Oldest:"), m_lblOldest);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(note);
    layout->addLayout(form);
    layout->addWidget(m_btnOK, 0, Qt::AlignRight);
}

void ComparsionExam::UpdateDateCollection(const std::optional<QList<QDateTime>> &dates)
{
    if (dates)
        UpdateDateCollection(*dates);
}

void ComparsionExam::UpdateDateCollection(const QList<QDateTime> &dates)
{
    m_dates = dates;
    m_cboPrevious->clear();
    m_cboOld->clear();
    const auto n = dates.size();
    if (n >= 1)
        m_lblNew->setText(dateText(dates.front()));
    // With fewer than two dates the lists stay empty and disabled, and Oldest keeps the text it
    // already had.
    if (n < 2) {
        m_cboPrevious->setEnabled(false);
        m_cboOld->setEnabled(false);
        return;
    }
    // The newest date, index 0, is left out, so both lists hold dates[1] to dates[n-1] in order.
    for (qsizetype k = 1; k < n; ++k) {
        m_cboPrevious->addItem(dateText(dates[k]));
        m_cboOld->addItem(dateText(dates[k]));
    }
    m_cboPrevious->setCurrentIndex(0);
    // For example, four dates give three items, with Previous on dates[1] and Old on dates[2]; two
    // dates give one item that serves both.
    m_cboOld->setCurrentIndex(m_cboOld->count() > 1 ? 1 : 0);
    m_cboPrevious->setEnabled(true);
    m_cboOld->setEnabled(true);
    m_lblOldest->setText(dateText(dates.back()));
}

QDate ComparsionExam::GetComparsionDate(int exam) const
{
    switch (exam) {
    case 0:
        return textDate(m_lblNew->text());
    case 1:
        return textDate(m_cboPrevious->currentText());
    case 2:
        return textDate(m_cboOld->currentText());
    case 3:
        return textDate(m_lblOldest->text());
    default:
        return ZeroDate();
    }
}
