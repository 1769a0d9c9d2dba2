#pragma once

#include <InstanceLock.h>

#include <QString>

#include <memory>

// One workstation per program folder: two would each aim the one registrar
// of the folder at their own user's store. The lock is the file
// ".qarvel.lock" in the program folder.
QString WorkstationLockPath();

// The texts a refused start shows.
QString WorkstationAlreadyRunningMessage();
QString WorkstationLockUnavailableMessage(const QString &lockFile, const QString &reason);

// Takes the folder's lock for the whole run. When another workstation holds
// it, or the lock file cannot be opened, the reason is logged under
// "Sub Main", shown in a message box, and the result is empty: the program
// ends.
std::unique_ptr<InstanceLock> LockWorkstationFolder();
