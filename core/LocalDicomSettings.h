#pragma once

#include <QString>

// The workstation's own AE title and port as the options dialog's OK takes
// them. The receiver reads both from qarvel.ini only when it starts, so a
// change restarts it: it listens as configured from then on.

// Sets gLocalAET and gLocalPort and writes them to qarvel.ini; when either
// changed, the receiver is stopped and started again (and watched again when
// it was). False when qarvel.ini could not be written (logged): then nothing
// is restarted.
bool ApplyLocalDicomSettings(const QString &aet, qint32 port);

// Stops the receiver and starts it again; the sibling watch keeps watching it
// when it did before.
void RestartImageReceiver();
