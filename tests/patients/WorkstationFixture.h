#pragma once

#include "RegisteredStore.h"

#include <FakeProcessController.h>

#include <MessageService.h>

#include <QPointer>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class PatientManagerForm;
class ViewportForm;

// Message boxes are recorded and answered with `answer` for questions.
class RecordingMessages : public MessageService
{
public:
    struct Shown
    {
        QString text;
        MessageIcon icon;
        QString title;
    };
    MessageResult showMessage(const QString &text, MessageIcon icon, MessageButtons buttons,
                              const QString &title) override
    {
        shown.push_back({text, icon, title});
        if (buttons == MessageButtons::YesNo || buttons == MessageButtons::YesNoCancel)
            return answer;
        return MessageResult::Ok;
    }
    int execDialog(QDialog &) override { return 0; }
    std::vector<Shown> shown;
    MessageResult answer = MessageResult::Yes;
};

// The workstation in process on a registered store: the users database with
// the user "reader" (password "secret") whose profile is the store's, the
// templates, fake sibling programs and recorded message boxes. login() runs
// the login window and waits for its timer to open the main windows.
class WorkstationFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Types the user's name and password, presses Log In and waits until
    // the patient manager shows. False when it did not.
    bool login();
    // Lets deferred deletions of unloaded windows happen.
    static void settle();
    // 1-based study-list row of a patient's study of that date (0 for none).
    int rowOf(const QString &patientId, const QDate &date) const;

    // Records today's "OK" of the SMPTE check for the user.
    void confirmPatternToday();

    std::unique_ptr<RegisteredStore> store;
    qint32 readerId = 0;
    RecordingMessages *messages = nullptr;
    FakeProcessController *processes = nullptr;
};
