#pragma once

class ProtEditForm;
class ProtManagerForm;

// The protocol manager, owned by the viewer (when it is loaded), and the
// protocol editor, owned by the manager: one instance each, made (loaded,
// hidden) on first call and recorded as loaded windows, so the viewer's
// unload at log-off takes them and the next login loads fresh ones.
ProtManagerForm &DefaultProtManagerForm();
ProtEditForm &DefaultProtEditForm();
bool ProtManagerFormLoaded();

// Loads the manager and then the editor, both hidden.
void LoadProtocolWindows();

// What the protocol bar's Manager button does: preselects entry
// `selectedPosition` (0-based; -1 for none) and shows the manager.
void ShowProtocolManager(int selectedPosition);
