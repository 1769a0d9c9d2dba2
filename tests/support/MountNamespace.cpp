/*
 * Runs a test body in a forked child that unshares its mount namespace and makes every mount
 * private. Its mounts, a read-only bind or a small tmpfs, then end with the child and never reach
 * this process. A failure to fork, unshare, remount, run the caller's mount step or exit normally
 * comes back as kNoMountNamespace.
 */
#include "MountNamespace.h"

#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

int RunInOwnMountNamespace(const std::function<bool()> &mount, const std::function<int()> &body)
{
    const pid_t child = fork();
    if (child < 0)
        return kNoMountNamespace;
    if (child == 0) {
        // Making "/" recursively private first keeps the mounts made next from spreading back to
        // the parent's namespace.
        if (unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || !mount())
            _exit(kNoMountNamespace);
        _exit(body());
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return kNoMountNamespace;
    return WEXITSTATUS(status);
}

bool MountReadOnly(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    // A bind mount cannot be made read-only in one call, so it is bound first and then remounted
    // read-only.
    return mount(path.constData(), path.constData(), nullptr, MS_BIND, nullptr) == 0
           && mount(nullptr, path.constData(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

bool MountSmallDisk(const QString &folder, int kilobytes)
{
    const QByteArray path = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k";
    return mount("tmpfs", path.constData(), "tmpfs", 0, options.constData()) == 0;
}
