#pragma once

#include <QString>

// The folder of the running executable, with a trailing '/'. Both programs keep
// everything they own below it (no command line, no environment variable).
// Tests point it at a temporary program folder.
QString ProgramFolder();
void SetProgramFolderForTesting(const QString &folder);
