#pragma once

class cMonitors;

// Start-up of the workstation: makes sure "profiles/" exists below the program
// folder, lists the monitors, gives the viewer the monitor with the widest
// work area, and shows the login window centred on that monitor's work area.
// Errors are logged under "Sub Main"; the result tells whether the login
// window is showing (when it is not, the program has nothing to live on).
bool Main();

// 1-based index of the monitor with the widest work area; a later monitor
// wins only when strictly wider, so the first wins a tie. 0 when none is listed.
int ChooseViewerMonitor(const cMonitors &monitors);
