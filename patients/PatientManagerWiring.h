#pragma once

// Wires the patient manager into the workstation, once at start-up: the
// viewer finds the open patients' facts of an image and builds its patient
// bar from here, the SMPTE check shows its pattern on the viewer, and the
// login's timer opens the main windows.
void InstallPatientManager();
