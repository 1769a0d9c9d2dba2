#pragma once

#include <QDialog>

class QLineEdit;
class QRadioButton;
class QPushButton;

// "Annotation": the text of a note and whether it gets an arrow. The result
// is left in Tag(): "APPLY;0" (no arrow), "APPLY;1" (arrow) or "CANCEL".
class AnnotationForm : public QDialog
{
    Q_OBJECT

public:
    explicit AnnotationForm(QWidget *parent = nullptr);

    QString Tag() const { return m_tag; }
    QLineEdit *txt_anno() const { return m_text; }
    QRadioButton *rb_arrow(int index) const { return m_arrow[index]; }
    QPushButton *btn_apply() const { return m_apply; }
    QPushButton *btn_cancel() const { return m_cancel; }

    // Empties or fills the text, shows or hides the arrow choice ("No Arrow"
    // chosen) and clears the result, ready to be shown.
    void Prepare(const QString &text, bool arrowChoice);

protected:
    void showEvent(QShowEvent *event) override;
    bool event(QEvent *event) override;

private:
    void caretToEnd();
    void finish(const QString &tag);

    QLineEdit *m_text = nullptr;
    QRadioButton *m_arrow[2] = {};
    QPushButton *m_apply = nullptr;
    QPushButton *m_cancel = nullptr;
    QString m_tag;
};

// The one dialog of the run (made on first use).
AnnotationForm &DefaultAnnotationForm();
