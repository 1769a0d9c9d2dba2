#pragma once

// The login timer's work (Timer1_Timer of the login window): loads the
// patient manager and the viewer, puts the viewer maximised on the monitor
// chosen at start-up and the patient manager on the other one (or at the
// left edge of the only one, in front), fills the study list once and starts
// its poll, hides the login window ready for the next login, and shows the
// SMPTE pattern when today's check is not done. Errors are logged
// ("Timer1_Timer") and end it.
void OpenMainWindows();
