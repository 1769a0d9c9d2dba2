#pragma once

class QFrame;
class QWidget;

// The frame (shpMarker) that a strip of step thumbnails puts around the
// current step: hidden at first, and not in the way of the mouse.
QFrame *NewStepMarker(QWidget *strip);
