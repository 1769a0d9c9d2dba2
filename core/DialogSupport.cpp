/*
 * Builds the small widgets that dialogs share and shows a dialog modally, through the message
 * service, under a chosen owner window.
 */
#include "DialogSupport.h"

#include <MessageService.h>

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

QPushButton *NamedButton(const QString &name, const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Without this, a button takes the default role when it has focus, and Enter would press it.
    button->setAutoDefault(false);
    return button;
}

QHBoxLayout *RightAlignedRow(std::initializer_list<QPushButton *> buttons)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton *button : buttons)
        row->addWidget(button);
    return row;
}

void ExecDialogOwnedBy(QDialog &dialog, QWidget *owner)
{
    // OR-ing in Qt::Dialog keeps the dialog a separate window after reparenting instead of
    // becoming a child widget drawn inside the owner.
    if (owner && dialog.parentWidget() != owner)
        dialog.setParent(owner, dialog.windowFlags() | Qt::Dialog);
    Messages().execDialog(dialog);
}
