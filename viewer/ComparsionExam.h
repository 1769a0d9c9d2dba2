#pragma once

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QList>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;

// The comparison-dates dialog of a patient's view pane: which study date
// each exam code of a protocol cell (0 new, 1 previous, 2 old, 3 oldest)
// stands for. New and oldest are fixed by the patient's dates; the reader may
// pick previous and old among the older dates for this review. The choice
// lives in the controls only and every refill replaces it.
class ComparsionExam : public QDialog
{
    Q_OBJECT

public:
    explicit ComparsionExam(QWidget *parent = nullptr);

    // The patient's distinct study dates, newest first. Both lists are
    // emptied; with one date only "New" is written, without dates nothing is;
    // with two or more "Previous" takes the second, "Old" the third (the
    // second when there is no third) and "Oldest" the last.
    void UpdateDateCollection(const QList<QDateTime> &dates);
    // A caller without dates (a failed look-up) changes nothing.
    void UpdateDateCollection(const std::optional<QList<QDateTime>> &dates);

    // The date exam `exam` stands for; the zero date (1899-12-30) for any
    // other code and for a choice that holds no date.
    QDate GetComparsionDate(int exam) const;

    // The dates last handed over.
    QList<QDateTime> Dates() const { return m_dates; }

    QLabel *lblNew() const { return m_lblNew; }
    QComboBox *cboPrevious() const { return m_cboPrevious; }
    QComboBox *cboOld() const { return m_cboOld; }
    QLabel *lblOldest() const { return m_lblOldest; }
    QPushButton *btnOK() const { return m_btnOK; }

    static QDate ZeroDate() { return QDate(1899, 12, 30); }

private:
    QList<QDateTime> m_dates;
    QLabel *m_lblNew = nullptr;
    QComboBox *m_cboPrevious = nullptr;
    QComboBox *m_cboOld = nullptr;
    QLabel *m_lblOldest = nullptr;
    QPushButton *m_btnOK = nullptr;
};
