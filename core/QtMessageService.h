#pragma once

#include <MessageService.h>

// Message boxes and modal dialogs on screen (QMessageBox, QDialog::exec).
class QtMessageService : public MessageService
{
public:
    MessageResult showMessage(const QString &text, MessageIcon icon, MessageButtons buttons,
                              const QString &title) override;
    int execDialog(QDialog &dialog) override;
};
