#pragma once

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <optional>

class QComboBox;

// The comparison chooser of a patient's view pane: which study date each of
// the exams new, previous, old and oldest stands for.
class ComparsionExam : public QWidget
{
    Q_OBJECT

public:
    explicit ComparsionExam(QWidget *parent = nullptr);

    // The patient's distinct study dates, newest first: exam k takes the
    // k-th date (the last one when there are fewer).
    void UpdateDateCollection(const QList<QDateTime> &dates);

    QList<QDateTime> Dates() const { return m_dates; }
    // The date exam `examCode` (0 new .. 3 oldest) stands for; nullopt
    // without dates.
    std::optional<QDate> DateOfExam(int examCode) const;
    QComboBox *Chooser(int examCode) const;

private:
    QList<QDateTime> m_dates;
    QComboBox *m_choosers[4] = {};
};
