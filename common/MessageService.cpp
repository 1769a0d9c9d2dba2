/*
 * Holds one process-wide message service and routes the free message functions through it. Until
 * another is installed, a console fallback writes each message to standard error and answers
 * without waiting: Yes for Yes/No boxes, Ok otherwise, the given default when one is named, and 0
 * for every dialog. Installing null puts a fresh console fallback back, so Messages() always has a
 * service to return.
 */
#include "MessageService.h"

#include <cstdio>

namespace {

class ConsoleMessageService : public MessageService
{
public:
    MessageResult showMessage(const QString &text, MessageIcon, MessageButtons buttons,
                              const QString &title) override
    {
        std::fprintf(stderr, "%s: %s\n", qUtf8Printable(title), qUtf8Printable(text));
        switch (buttons) {
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
            return MessageResult::Yes;
        default:
            return MessageResult::Ok;
        }
    }
    MessageResult showMessageWithDefault(const QString &text, MessageIcon icon, MessageButtons buttons,
                                         const QString &title, MessageResult defaultButton) override
    {
        showMessage(text, icon, buttons, title);
        return defaultButton;
    }
    int execDialog(QDialog &) override { return 0; }
};

std::unique_ptr<MessageService> &installed()
{
    // A function-local static, so the fallback exists before any caller asks for it, even from
    // another static's initialiser.
    static std::unique_ptr<MessageService> service = std::make_unique<ConsoleMessageService>();
    return service;
}

} // namespace

MessageService &Messages()
{
    return *installed();
}

void SetMessageService(std::unique_ptr<MessageService> service)
{
    installed() = service ? std::move(service) : std::make_unique<ConsoleMessageService>();
}

MessageResult ShowMessage(const QString &text, MessageIcon icon, MessageButtons buttons, const QString &title)
{
    return Messages().showMessage(text, icon, buttons, title);
}

MessageResult ShowMessageWithDefault(const QString &text, MessageIcon icon, MessageButtons buttons,
                                     MessageResult defaultButton, const QString &title)
{
    return Messages().showMessageWithDefault(text, icon, buttons, title, defaultButton);
}
