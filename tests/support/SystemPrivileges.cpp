/*
 * WhyRefused answers each privilege once per process, by trying it for real in a throwaway
 * temporary folder. It caches the reason, or an empty string, under a mutex. A mount namespace or
 * a change of user is tried in a forked child through errnoInChild, so this process keeps its own
 * mounts and identity. chown is tried here, since it changes only the throwaway file.
 */
#include "SystemPrivileges.h"

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The user that files are given to and programs are run as: nobody.
constexpr uid_t kOtherUser = 65534;
constexpr gid_t kOtherGroup = 65534;

// Runs `attempt` in a child process; 0 when it succeeded, else the errno it
// failed with.
int errnoInChild(int (*attempt)(const char *), const char *path)
{
    // The child's exit status carries the errno: an errno from 1 to 255 passes through, any other
    // becomes 255, which systemText shows as "refused"; a child that did not exit normally is
    // reported as EINTR.
    const pid_t child = ::fork();
    if (child < 0)
        return errno;
    if (child == 0)
        ::_exit(attempt(path) == 0 ? 0 : (errno > 0 && errno < 256 ? errno : 255));
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return errno;
    return WIFEXITED(status) ? WEXITSTATUS(status) : EINTR;
}

int mountPrivately(const char *folder)
{
    // As in RunInOwnMountNamespace, "/" is made private before the tmpfs is mounted, so the trial
    // mount stays in the child.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return -1;
    return ::mount("tmpfs", folder, "tmpfs", 0, "size=64k");
}

int becomeOtherUser(const char *)
{
    // Supplementary groups and the group ids are dropped while the process still runs as root,
    // before the user id changes, since afterwards it could no longer change them.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kOtherGroup, kOtherGroup, kOtherGroup) != 0)
        return -1;
    return ::setresuid(kOtherUser, kOtherUser, kOtherUser);
}

QString systemText(int error)
{
    return error == 255 ? QStringLiteral("refused") : QString::fromLocal8Bit(std::strerror(error));
}

QString tryPrivilege(Privilege privilege)
{
    // The folder and the file made in it are removed when this function returns.
    const QTemporaryDir dir;
    if (!dir.isValid())
        return QStringLiteral("no temporary folder to try it in");
    const QByteArray folder = QFile::encodeName(dir.path());
    switch (privilege) {
    case Privilege::PrivateMounts:
        if (const int error = errnoInChild(mountPrivately, folder.constData()))
            return QStringLiteral("needs a mount namespace of its own with its own mounts (unshare -m, mount), "
                                  "which the system refuses to user %1: %2")
                .arg(::geteuid())
                .arg(systemText(error));
        return {};
    case Privilege::FileOwners: {
        const QByteArray file = folder + "/owned";
        QFile made(QFile::decodeName(file));
        if (!made.open(QIODevice::WriteOnly))
            return QStringLiteral("no file to try it on");
        made.close();
        if (::chown(file.constData(), kOtherUser, kOtherGroup) != 0)
            return QStringLiteral("needs to give a file to another user (chown), which the system refuses to user "
                                  "%1: %2")
                .arg(::geteuid())
                .arg(systemText(errno));
        return {};
    }
    case Privilege::OtherUsers:
        if (const int error = errnoInChild(becomeOtherUser, nullptr))
            return QStringLiteral("needs to run a program as another user (setpriv --reuid), which the system "
                                  "refuses to user %1: %2")
                .arg(::geteuid())
                .arg(systemText(error));
        return {};
    }
    return QStringLiteral("unknown privilege");
}

} // namespace

QString WhyRefused(Privilege privilege)
{
    // The cache and lock are shared by the whole process, so concurrent tests try a privilege only
    // once; an empty answer, meaning granted, is cached too.
    static std::mutex lock;
    static std::map<Privilege, QString> answers;
    const std::lock_guard<std::mutex> held(lock);
    const auto known = answers.find(privilege);
    if (known != answers.end())
        return known->second;
    const QString answer = tryPrivilege(privilege);
    answers.emplace(privilege, answer);
    return answer;
}
