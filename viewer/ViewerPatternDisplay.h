#pragma once

// Makes the SMPTE check show its pattern on the default viewer window.
void InstallViewerPatternDisplay();
