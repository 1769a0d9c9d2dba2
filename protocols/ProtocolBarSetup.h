#pragma once

// Puts the hanging protocols into the workstation: the viewer makes its
// protocol bar (ProtForm) for its "Protocol" pane, and the login timer's work
// loads the library of views before it opens the main windows (every step
// thumbnail draws its pictures from it). Call after InstallPatientManager(),
// whose login work it wraps.
void InstallProtocolBar();

// The login timer's work with the library of views loaded first; the library
// is unloaded with the viewer's other windows at log-off.
void OpenMainWindowsWithProtocols();
