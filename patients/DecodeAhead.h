#pragma once

// The order in which the images of a patient just opened are decoded ahead:
// first the images the protocol's coming steps show, step by step in the
// order the reader will reach them (the next step's first), then the
// patient's other images, newest exam first. So the step the reader goes to
// is ready first, and no image on screen waits behind one that is not.

#include <QString>
#include <QStringList>

#include <functional>

// Who knows the coming steps (the protocol bar) gives the image keys of
// their images in that order. One at a time; `owner` names it, so that only
// the one installed takes itself out again.
using StepImagesSource = std::function<QStringList()>;
void SetStepImagesAheadSource(const void *owner, StepImagesSource source);
void ClearStepImagesAheadSource(const void *owner);
// The keys the installed source gives; none without one.
QStringList StepImagesAhead();

// `stepFiles` first, each once and only those among `patientFiles`, then the
// rest of `patientFiles` in their order.
QStringList DecodeAheadOrder(const QStringList &stepFiles, const QStringList &patientFiles);
