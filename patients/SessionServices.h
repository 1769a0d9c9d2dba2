#pragma once

#include <functional>

class QWidget;

// What the patient manager asks of the rest of the workstation at the end of
// a session and after a login, handed in by whoever starts the program
// (tests hand in fakes). An empty entry is skipped.
struct SessionServices
{
    // End the registrar and the receiver when they run.
    std::function<void()> StopDatabaseService;
    std::function<void()> StopReceiverService;
    // The SMPTE confirmation dialog, centred over `owner` and owned by it.
    std::function<void(QWidget *owner)> ShowPatternDialog;
    // Ends the program at once (QCoreApplication::exit unless replaced).
    std::function<void()> EndProgram;
};

SessionServices &Services();
