#pragma once

// Patient data and password hashes are for the workstation's own account:
// every program calls this first thing, so each file and folder it creates
// (databases, images, logs, profiles) is readable by its user only
// (umask 077). Files made before keep their mode until they are rewritten.
void MakeNewFilesOwnerOnly();
