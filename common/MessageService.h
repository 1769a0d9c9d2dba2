#pragma once

#include <QString>

#include <memory>

class QDialog;

// Every message box and modal dialog of the system goes through this service,
// so tests replace it and never block on a modal window.
enum class MessageIcon { None, Information, Exclamation, Critical, Question };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageResult { Ok, Cancel, Yes, No };

class MessageService
{
public:
    virtual ~MessageService() = default;
    // The box's first button is its default (the one Enter presses).
    virtual MessageResult showMessage(const QString &text, MessageIcon icon, MessageButtons buttons,
                                      const QString &title) = 0;
    // The same box with `defaultButton` as its default: a question whose
    // first answer loses what the reader may still want has the other as
    // its default, so that Enter does not lose it. A service that shows no
    // box of its own answers as showMessage does.
    virtual MessageResult showMessageWithDefault(const QString &text, MessageIcon icon, MessageButtons buttons,
                                                 const QString &title, MessageResult /*defaultButton*/)
    {
        return showMessage(text, icon, buttons, title);
    }
    // Runs a modal dialog and returns its result code (QDialog::Accepted / Rejected).
    virtual int execDialog(QDialog &dialog) = 0;
};

// The installed service. Until one is installed a console stand-in answers
// (it prints the text and gives the default button's answer; dialogs are
// rejected).
MessageService &Messages();
void SetMessageService(std::unique_ptr<MessageService> service);

inline const QString &DefaultMessageTitle()
{
    static const QString title = QStringLiteral("Pellinor");
    return title;
}

// Shorthand for the common case.
MessageResult ShowMessage(const QString &text, MessageIcon icon = MessageIcon::Information,
                          MessageButtons buttons = MessageButtons::Ok,
                          const QString &title = DefaultMessageTitle());
// A box whose default button is not its first.
MessageResult ShowMessageWithDefault(const QString &text, MessageIcon icon, MessageButtons buttons,
                                     MessageResult defaultButton, const QString &title = DefaultMessageTitle());
