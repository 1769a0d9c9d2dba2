#include "ViewerPatternDisplay.h"

#include "ViewportForm.h"

#include <PatternDisplay.h>

#include <memory>

namespace {

// The SMPTE check's view of the viewer window: the pattern on both screens
// and the panes it hides and brings back.
class ViewerPatternDisplay : public PatternDisplay
{
public:
    void ShowPattern() override { DefaultViewportForm().ShowPattern(); }
    void ClearViewports() override { DefaultViewportForm().ClearViewports(); }
    void RestorePanes() override { DefaultViewportForm().RestorePanes(); }
};

} // namespace

void InstallViewerPatternDisplay()
{
    SetPatternDisplay(std::make_unique<ViewerPatternDisplay>());
}
