#pragma once

#include <QString>

// The workstation's own AE title and port as the options dialog's OK takes
// them. The receiver reads both from qarvel.ini only when it starts, so a
// change restarts it: it listens as configured from then on.

// How long a restarted receiver gets to listen on its port.
constexpr int ReceiverListenWaitMs = 5000;

enum class LocalDicomApply {
    Applied,        // in use and in qarvel.ini
    NotWritten,     // qarvel.ini could not be written (logged); nothing changed
    PortRefused,    // the receiver could not listen on the new port: the
                    // previous settings are back in qarvel.ini and in use
};

// Sets gLocalAET and gLocalPort and writes them to qarvel.ini. When either
// changed, the receiver is restarted on them (and watched again when it was)
// and must listen on the port within ReceiverListenWaitMs; a port that
// another program holds or the system refuses brings the previous settings
// back, written and with the receiver restarted on them.
LocalDicomApply ApplyLocalDicomSettings(const QString &aet, qint32 port);

// What the administrator is told when `refused` could not be used.
QString LocalPortRefusedMessage(qint32 refused, qint32 kept);

// Stops the receiver and starts it again; the sibling watch keeps watching it
// when it did before.
void RestartImageReceiver();

// True once the receiver listens on `port`, waiting up to `waitMs`; false at
// once when it has ended.
bool WaitForReceiverListening(quint16 port, int waitMs = ReceiverListenWaitMs);
