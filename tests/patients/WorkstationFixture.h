#pragma once

#include "RegisteredStore.h"

#include <FakeProcessController.h>

#include <MessageService.h>

#include <QPointer>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <RecordingMessageService.h>

#include <vector>

class PatientManagerForm;
class ViewportForm;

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
    RecordingMessageService *messages = nullptr;
    FakeProcessController *processes = nullptr;
};
