/*
 * Keeps the one installed PatternDisplay in a function-local static; installing another destroys
 * the one before.
 */
#include "PatternDisplay.h"

namespace {
std::unique_ptr<PatternDisplay> &installed()
{
    static std::unique_ptr<PatternDisplay> display;
    return display;
}
}

PatternDisplay *GetPatternDisplay()
{
    return installed().get();
}

void SetPatternDisplay(std::unique_ptr<PatternDisplay> display)
{
    installed() = std::move(display);
}
