#pragma once

#include <QString>

class DbConnection;

// Opens a patient into the viewer: every study of the patient ID is read
// from the study database, the open-patient model gets what it does not hold
// yet, each study is filed on the patient's view pane, and then - together -
// the viewer's patient bar is written, the view pane hung into the Views pane
// and both screens cleared. No image is shown yet.
//
// The query runs before anything is changed: a patient without images (or a
// failing query) changes nothing on the screen and adds no patient; the
// failure is logged ("PatientManagerForm ImageRequest"). Patient IDs compare
// exactly (letter case counts). Returns true when the patient was opened.
bool OpenPatientInViewer(const QString &patientId, const QString &patientName, DbConnection &db);
