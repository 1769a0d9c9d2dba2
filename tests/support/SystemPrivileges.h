#pragma once

#include <QString>

// What some tests ask of the system that it grants only to an administrator
// (root with its capabilities; CI runs the tests as root): a mount namespace
// of their own for a read-only folder or a small disk, files given to another
// user, a program run as another user. Elsewhere (an ordinary user, a
// container that refuses namespaces) such a test skips with the reason,
// through QARVEL_SKIP_WITHOUT (GoogleTest) or QARVEL_QSKIP_WITHOUT (QTest).
enum class Privilege
{
    PrivateMounts,   // unshare -m, then mount (a bind mount read-only, a tmpfs) and nsenter
    FileOwners,      // chown: a file given to another user
    OtherUsers,      // setpriv --reuid: a program run as another user
};

// Empty when this process may use `privilege`; else why not, naming what the
// test needs and what the system answered. Each is tried once per process,
// for real (in a child process where it would change this one).
QString WhyRefused(Privilege privilege);

#define QARVEL_SKIP_WITHOUT(privilege)                                                                                 \
    do {                                                                                                               \
        if (const QString whyRefused_ = WhyRefused(privilege); !whyRefused_.isEmpty())                                 \
            GTEST_SKIP() << qPrintable(whyRefused_);                                                                   \
    } while (false)

#define QARVEL_QSKIP_WITHOUT(privilege)                                                                                \
    do {                                                                                                               \
        if (const QString whyRefused_ = WhyRefused(privilege); !whyRefused_.isEmpty())                                 \
            QSKIP(qPrintable(whyRefused_));                                                                            \
    } while (false)
