#pragma once

#include "StepPerformer.h"

#include <memory>

class QWidget;
class cPatientItem;

// The viewer window that hosts `bar` (its nearest ViewportForm ancestor),
// else the default viewer, as performing a step drives it.
std::unique_ptr<StepViewer> MakeHostViewerAdapter(QWidget *bar);

// The open patients and the viewer's patient bar that names the patient
// shown.
std::unique_ptr<StepPatients> MakeOpenPatientsAdapter(QWidget *bar);

// One open patient's view pane: comparison dates and the strips per date.
std::shared_ptr<const StepPatientView> MakePatientViewAdapter(std::shared_ptr<cPatientItem> patient);
