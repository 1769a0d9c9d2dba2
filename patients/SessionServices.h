#pragma once

#include <functional>

// What the patient manager asks of the program around it that tests replace.
struct SessionServices
{
    // Ends the program at once (QCoreApplication::exit(0) when empty).
    std::function<void()> EndProgram;
};

SessionServices &Services();
