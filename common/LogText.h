#pragma once

#include <QString>

// A value from outside (a peer's AE title, a UID, a toolkit message) as it may
// appear inside one log line: control characters, line breaks among them,
// become "\xNN", so a hostile value cannot start a line of its own.
QString EscapeControlCharacters(const QString &text);
