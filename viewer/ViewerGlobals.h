#pragma once

// Program-wide switches of the viewer and the positions of the on-image
// annotation labels that the window, zoom and measurement code write into.

// Labels of every image shown on a screen are visible (ShowHideAnnotations
// toggles it; images built later take it over).
extern bool gShowAnnotations;
// The viewer's docking panes are hidden (the dark reading mode): the dark
// annotation set is in force.
extern bool gPanesHidden;

// 1-based positions in an image's label list, 0 until the first image is
// dressed: the window label ("WW: ... WL: ..."), the zoom label ("M...") and
// the first of the three measurement lines. Every image is dressed in the
// same order, so the positions hold for every image on the screens.
extern int gWindowLabelIndex;
extern int gZoomLabelIndex;
extern int gMeasureLabelIndex;

// Back to the values at program start (tests).
void ResetViewerGlobalsForTesting();
