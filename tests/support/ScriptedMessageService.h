#pragma once

#include "RecordingMessageService.h"

#include <QDialog>
#include <QStringList>

#include <deque>
#include <functional>

// Message boxes are recorded and questions answered as RecordingMessageService
// does; each modal dialog is handed to the next queued script, which plays
// the reader's part and returns the dialog's result (a dialog without a
// script is rejected).
class ScriptedMessageService : public RecordingMessageService
{
public:
    using Script = std::function<int(QDialog &)>;
    int execDialog(QDialog &dialog) override
    {
        dialogs.push_back(dialog.objectName());
        if (scripts.empty())
            return QDialog::Rejected;
        Script script = std::move(scripts.front());
        scripts.pop_front();
        return script(dialog);
    }
    std::deque<Script> scripts;
    QStringList dialogs;   // the object names of the dialogs shown, in order
};
