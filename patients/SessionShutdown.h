#pragma once

// The end of a user's session at the workstation, in a fixed order: the open
// patients go, both screens are cleared and the viewer is unloaded (taking
// the patient manager and every other window but the login window with it),
// the current user logs out and is released, the registrar and then the
// receiver are stopped; with `showLogin` the login window comes back with its
// Shutdown button enabled. An error is logged ("PatientManagerForm ShutDown")
// and ends it where it stands.
void ShutDownSession(bool showLogin);

// The two questions that end a session from the patient manager. Each asks
// (owned by the window that asks) and, on Yes, ends the session; the second
// then ends the program.
void AskLogOff();
void AskShutdown();
