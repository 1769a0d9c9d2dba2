#pragma once

#include <QString>

// The workstation owns the life of its two sibling programs in the program
// folder: the registrar, which files received images into the logged-in
// user's profile and reads that profile's folder from qarvel.ini only when it
// starts, and the storage receiver, which drops received files into the
// registrar's inbound folder. Errors are logged, never shown.

inline const QString RegistrarProgram = QStringLiteral("sondrix");
inline const QString ReceiverProgram = QStringLiteral("haldune");

// How long a stopping sibling gets to finish the file at hand before it is
// killed, and how long a killed one may take to go.
constexpr int SiblingStopGraceMs = 3000;
constexpr int SiblingKillWaitMs = 2000;
constexpr int SiblingPollMs = 50;

// Starts the receiver unless it runs. True on success (also when it was
// running); `started` tells whether this call started it.
bool LaunchImageReceiver(bool *started = nullptr);
// Stops the running registrar (and waits until it has gone), then starts a
// new one. True when a new registrar was started. A registrar that cannot be
// stopped is logged and no second one is started: it would only find the
// first one holding the folder's registrar lock. `oldOneRuns` tells whether
// that happened (the old registrar still files into its own store).
bool RelaunchDatabaseService(bool *oldOneRuns = nullptr);
// Stop the registrar / the receiver and wait until they have gone; the
// sibling watch stops restarting it first.
void StopDatabaseService();
void StopReceiverService();

// Stops every running process of `program` of this program folder: a
// termination request, up to `graceMs` for them to end, then a kill. True
// when none is left. The building block of the routines above.
bool StopProgram(const QString &program, int graceMs = SiblingStopGraceMs);
