/*
 * Lets only one workstation run from a program folder by holding an InstanceLock on a lock file in
 * that folder. LockWorkstationFolder returns the held lock for the caller to keep. If the lock is
 * taken or the file cannot be opened, it logs the cause, shows the reader a message and returns
 * nullptr.
 */
#include "SingleWorkstation.h"

#include <AppError.h>
#include <ErrorLog.h>
#include <MessageService.h>
#include <ProgramFolder.h>

#include <QDir>

QString WorkstationLockPath()
{
    return QDir(ProgramFolder()).filePath(QStringLiteral(".qarvel.lock"));
}

QString WorkstationAlreadyRunningMessage()
{
    return QStringLiteral("The workstation is already running from this program folder. Use the one that is open.");
}

QString WorkstationLockUnavailableMessage(const QString &lockFile, const QString &reason)
{
    return QStringLiteral("The workstation cannot start: its lock file %1 cannot be opened (%2).").arg(lockFile, reason);
}

std::unique_ptr<InstanceLock> LockWorkstationFolder()
{
    auto lock = std::make_unique<InstanceLock>(WorkstationLockPath());
    // A taken lock is only a warning; a lock file that cannot be opened is critical and reports
    // the lock's Reason.
    switch (lock->state()) {
    case InstanceLock::State::Held:
        return lock;
    case InstanceLock::State::HeldByAnother:
        LogError(ErrorNumber::PermissionDenied,
                 QStringLiteral("Another workstation runs from this program folder; this start ends"),
                 QStringLiteral("Sub Main"));
        ShowMessage(WorkstationAlreadyRunningMessage(), MessageIcon::Exclamation);
        break;
    case InstanceLock::State::Unavailable:
        LogError(ErrorNumber::PermissionDenied,
                 QStringLiteral("Cannot open the lock file %1: %2").arg(lock->LockFile(), lock->Reason()),
                 QStringLiteral("Sub Main"));
        ShowMessage(WorkstationLockUnavailableMessage(lock->LockFile(), lock->Reason()), MessageIcon::Critical);
        break;
    }
    // After either refusal the lock object is destroyed here, and null tells the caller that this
    // start ends.
    return nullptr;
}
