/*
 * Builds the annotation dialog in code and records which button closed it. Prepare must be called
 * before each showing: it sets the text, resets the choice to "No Arrow" and makes the result
 * "CANCEL". Apply and Close both go through finish, which stores the tag and then accepts or
 * rejects, so exec's return value agrees with Tag(). Every show and window activation moves the
 * caret to the end of the text.
 */
#include "AnnotationForm.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

AnnotationForm::AnnotationForm(QWidget *parent) : QDialog(parent)
{
    // The object names give the dialog and its widgets fixed, findable names.
    setObjectName(QStringLiteral("AnnotationForm"));
    setWindowTitle(QStringLiteral("Annotation"));
    auto *layout = new QVBoxLayout(this);
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("txt_anno"));
    m_text->setMinimumWidth(320);
    layout->addWidget(m_text);
    auto *arrows = new QHBoxLayout;
    static const char *const captions[2] = {"No Arrow", "Arrow"};
    for (int k = 0; k < 2; ++k) {
        m_arrow[k] = new QRadioButton(QString::fromLatin1(captions[k]), this);
        m_arrow[k]->setObjectName(QStringLiteral("rb_arrow_%1").arg(k));
        arrows->addWidget(m_arrow[k]);
    }
    // Radio buttons with the same parent are exclusive by default, so checking one unchecks the
    // other.
    m_arrow[0]->setChecked(true);
    arrows->addStretch(1);
    layout->addLayout(arrows);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_apply = new QPushButton(QStringLiteral("Apply"), this);
    m_apply->setObjectName(QStringLiteral("btn_apply"));
    m_cancel = new QPushButton(QStringLiteral("Close"), this);
    m_cancel->setObjectName(QStringLiteral("btn_cancel"));
    buttons->addWidget(m_apply);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    connect(m_apply, &QPushButton::clicked, this,
            [this] { finish(m_arrow[0]->isChecked() ? QStringLiteral("APPLY;0") : QStringLiteral("APPLY;1")); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { finish(QStringLiteral("CANCEL")); });
}

void AnnotationForm::Prepare(const QString &text, bool arrowChoice)
{
    m_text->setText(text);
    m_arrow[0]->setChecked(true);
    for (QRadioButton *option : m_arrow)
        option->setVisible(arrowChoice);
    // Without this reset, a window closed by Escape or its close button would keep the previous
    // run's tag.
    m_tag = QStringLiteral("CANCEL");   // a dialog closed by other means applies nothing
    adjustSize();
}

void AnnotationForm::finish(const QString &tag)
{
    m_tag = tag;
    if (tag.startsWith(QLatin1String("APPLY")))
        accept();
    else
        reject();
}

void AnnotationForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    caretToEnd();
}

bool AnnotationForm::event(QEvent *event)
{
    // The base class handles the event first. Activation happens each time the window comes back
    // to the front, not just on first show.
    const bool done = QDialog::event(event);
    if (event->type() == QEvent::WindowActivate)
        caretToEnd();
    return done;
}

void AnnotationForm::caretToEnd()
{
    // The text is added to, not typed over.
    m_text->setFocus(Qt::OtherFocusReason);
    // Clearing any selection stops the next keystroke from replacing the whole text.
    m_text->deselect();
    m_text->setCursorPosition(int(m_text->text().size()));
}

AnnotationForm &DefaultAnnotationForm()
{
    // QPointer becomes null if the dialog is deleted, so the next call makes a new one. The dialog
    // has no parent, which makes it a top-level window.
    static QPointer<AnnotationForm> form;
    if (!form)
        form = new AnnotationForm;
    return *form;
}
