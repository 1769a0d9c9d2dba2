#pragma once

// Puts the hanging protocols into the workstation: the viewer makes its
// protocol bar (ProtForm) for its "Protocol" pane, and the login timer's work
// loads the library of views before it opens the main windows (every step
// thumbnail draws its pictures from it). Call after InstallPatientManager(),
// whose login work it wraps.
void InstallProtocolBar();

// The login timer's work with the library of views loaded first and the
// protocol manager and editor (hidden) after the viewer; they are unloaded
// with the viewer's other windows at log-off. The bar's Manager button shows
// the manager.
void OpenMainWindowsWithProtocols();
