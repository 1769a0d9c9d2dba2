#pragma once

#include <memory>

// What the SMPTE check needs of the viewer window. The viewer installs its
// own at start-up; until one is installed the check records verdicts without
// showing or clearing anything.
class PatternDisplay
{
public:
    virtual ~PatternDisplay() = default;
    // Reads res/smpte.dcm below the program folder, hides every docking pane
    // and shows the pattern on both monitors; an error is logged and ends it.
    virtual void ShowPattern() = 0;
    // Both monitors show nothing; errors are ignored. Loads the viewer when
    // it is not loaded.
    virtual void ClearViewports() = 0;
    // Every docking pane of the viewer shown again. Panes that show are
    // not the dark reading mode: the viewer leaves it, so that the images
    // shown next get the annotation set of shown panes.
    virtual void RestorePanes() = 0;
};

// The installed display, or null.
PatternDisplay *GetPatternDisplay();
void SetPatternDisplay(std::unique_ptr<PatternDisplay> display);
