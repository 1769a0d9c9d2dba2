#pragma once

#include <QString>

#include <functional>

// Runs `body` in a child process with its own mount namespace (tests run as
// root, so permissions do not stop them: a read-only or a small file system
// is mounted instead). `mount` prepares the namespace and says whether it
// could. Gives the child's exit status (0 for success), or kNoMountNamespace
// when the namespace or its mounts could not be made. Only root may make them:
// a test that uses it first skips without Privilege::PrivateMounts
// (SystemPrivileges.h).
constexpr int kNoMountNamespace = 100;
int RunInOwnMountNamespace(const std::function<bool()> &mount, const std::function<int()> &body);

// Mounts for RunInOwnMountNamespace: `folder` bind-mounted read-only, or a
// tmpfs of `kilobytes` at `folder`.
bool MountReadOnly(const QString &folder);
bool MountSmallDisk(const QString &folder, int kilobytes);
