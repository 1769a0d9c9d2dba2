#pragma once

#include <QObject>

#include <memory>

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

// Ends the program as Shutdown does, without asking: a logged-in session is
// ended first, so the registrar and the receiver stop with it.
void EndWorkstation();

// Stops the registrar and the receiver, as the session's end does, when the
// program ends while a user is still logged in: the display connection lost
// (the platform ends the process with exit(), without returning to main) or
// any other end that did not go through the session's end. Installed once,
// at start.
void InstallSessionEndAtExit();

// Ends the workstation when the system asks it to (SIGTERM, SIGINT, SIGHUP:
// a system shutdown, the desktop session ending), with a line in the log. The
// returned object keeps the signals turned into that request.
std::unique_ptr<QObject> InstallWorkstationTermination();
