/*
 * Holds the controller in a function-local static and makes the Linux one on first request, so an
 * emptied slot is refilled by the next Processes() call.
 */
#include "ProcessController.h"

#include "LinuxProcessController.h"

namespace {
std::unique_ptr<ProcessController> &installed()
{
    static std::unique_ptr<ProcessController> controller;
    return controller;
}
}

ProcessController &Processes()
{
    if (!installed())
        installed() = std::make_unique<LinuxProcessController>();
    return *installed();
}

void SetProcessController(std::unique_ptr<ProcessController> controller)
{
    installed() = std::move(controller);
}
