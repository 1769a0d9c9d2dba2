#pragma once

#include <QString>

struct ProtocolFileReading;

// What the reader is told of a protocol file that was not read whole.

// At the login: what happened, how many protocols could be read, where the
// file was copied to, and that the file stays as it is until the reader
// chooses otherwise at the Protocol Manager's Close.
QString ProtocolFileAtLoginMessage(const ProtocolFileReading &reading, int protocolsRead, bool keptAsItIs);

// At the Protocol Manager's Close, before anything is written over such a
// file: a question whose Yes starts afresh from the protocols shown.
QString ProtocolFileWriteOverQuestion(const ProtocolFileReading &reading);
