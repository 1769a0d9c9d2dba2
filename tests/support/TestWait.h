#pragma once

#include <functional>

// Polls `condition`, keeping the event loop running, until it holds or
// `timeoutMs` passes; returns its last value.
bool WaitUntil(const std::function<bool()> &condition, int timeoutMs);
