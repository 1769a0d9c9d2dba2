#pragma once

#include <MessageService.h>

#include <optional>

// Message boxes and modal dialogs on screen (QMessageBox, QDialog::exec).
class QtMessageService : public MessageService
{
public:
    MessageResult showMessage(const QString &text, MessageIcon icon, MessageButtons buttons,
                              const QString &title) override;
    MessageResult showMessageWithDefault(const QString &text, MessageIcon icon, MessageButtons buttons,
                                         const QString &title, MessageResult defaultButton) override;
    int execDialog(QDialog &dialog) override;

private:
    // Without `defaultButton` the box's first button is its default.
    static MessageResult show(const QString &text, MessageIcon icon, MessageButtons buttons, const QString &title,
                              std::optional<MessageResult> defaultButton);
};
