#include "ViewerGlobals.h"

// Shown until the reader hides them; the viewer sets it again when it loads.
bool gShowAnnotations = true;
bool gPanesHidden = false;
int gWindowLabelIndex = 0;
int gZoomLabelIndex = 0;
int gMeasureLabelIndex = 0;

void ResetViewerGlobalsForTesting()
{
    gShowAnnotations = true;
    gPanesHidden = false;
    gWindowLabelIndex = 0;
    gZoomLabelIndex = 0;
    gMeasureLabelIndex = 0;
}
