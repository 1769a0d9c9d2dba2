#pragma once

#include <QLineEdit>
#include <QString>
#include <QWidget>

class QPushButton;

// A flat edit box with a text tag beside its text.
class TaggedEdit : public QLineEdit
{
    Q_OBJECT

public:
    using QLineEdit::QLineEdit;
    QString Tag() const { return m_tag; }
    void SetTag(const QString &tag) { m_tag = tag; }

    // A read-only box that shows the start of a text too long for it,
    // elided at the end ("ANDERSSON BEATR…"), instead of its tail. The text
    // itself stays whole.
    void SetElidedAtEnd(bool on);
    // What the box shows of its text.
    QString DisplayedText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QRect textRect() const;

    QString m_tag;
    bool m_elide = false;
};

// The patient bar in the viewer's "Patient" pane: which open patient the
// viewer shows (txtPatientName's Tag holds its patient ID), stepping between
// the open patients, the reading status of the selected image's study, and
// the start of a patient merge.
class PatNavForm : public QWidget
{
    Q_OBJECT

public:
    explicit PatNavForm(QWidget *parent = nullptr);

    TaggedEdit *txtPatientName() const { return m_txtPatientName; }
    TaggedEdit *txtStatus() const { return m_txtStatus; }

    // Advances the status of the study of the image selected on the left
    // screen (0 -> 1 -> 2 -> 0). The study database is written first; only
    // then the model, this bar and the study list. A failure leaves all of
    // them as they were, with a message and a log line.
    void btnCheck_Click();
    void btnNext_Click() { step(+1, QStringLiteral("PatNavForm btnNext_Click")); }
    void btnPrev_Click() { step(-1, QStringLiteral("PatNavForm btnPrev_Click")); }
    // Sets the merge mode and raises the patient manager; pressed again,
    // leaves the merge mode.
    void btn_merge_Click();

    // Client size in twips.
    static constexpr int WidthTwips = 4905;
    static constexpr int HeightTwips = 2565;

private:
    void step(int direction, const QString &source);

    TaggedEdit *m_txtPatientName = nullptr;
    TaggedEdit *m_txtStatus = nullptr;
    QPushButton *m_btnMerge = nullptr;
    QPushButton *m_btnPrev = nullptr;
    QPushButton *m_btnNext = nullptr;
    QPushButton *m_btnExamNote = nullptr;
    QPushButton *m_btnCheck = nullptr;
};

// Set by the merge button; a double click on the study list then merges
// instead of opening.
extern bool gMergeMode;

// The viewer's own patient bar (loads the viewer when it is not loaded).
PatNavForm *ViewerPatientBar();
