#pragma once

// Sends the DICOM toolkit's own warnings and errors into the program's error
// log (one line each, control characters escaped) instead of standard error,
// which nobody reads.
void RouteToolkitLogToErrorLog();
