#pragma once

#include <MessageService.h>

#include <QString>

#include <vector>

// The message service of widget tests: every box is recorded, with its
// default button; questions are answered with `answer`, other boxes with Ok;
// modal dialogs get `dialogAnswer` (rejected unless a test says otherwise).
class RecordingMessageService : public MessageService
{
public:
    struct Shown
    {
        QString text;
        MessageIcon icon;
        QString title;
        MessageResult defaultButton;   // the one Enter presses
    };
    MessageResult showMessage(const QString &text, MessageIcon icon, MessageButtons buttons,
                              const QString &title) override
    {
        const bool question = buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel;
        return showMessageWithDefault(text, icon, buttons, title, question ? MessageResult::Yes : MessageResult::Ok);
    }
    MessageResult showMessageWithDefault(const QString &text, MessageIcon icon, MessageButtons buttons,
                                         const QString &title, MessageResult defaultButton) override
    {
        shown.push_back({text, icon, title, defaultButton});
        if (buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel)
            return answer;
        return MessageResult::Ok;
    }
    int execDialog(QDialog &) override { return dialogAnswer; }

    std::vector<Shown> shown;
    MessageResult answer = MessageResult::Yes;
    int dialogAnswer = 0;
};
