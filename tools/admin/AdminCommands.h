#pragma once

#include <QString>
#include <QStringList>

// The commands of qarvel-admin on the program folder it sits in. Each prints
// what it did to `out` and what went wrong to `err`, and returns the exit code
// (0 done, 1 failed, 2 wrong use).
int RunAdminCommand(const QStringList &arguments, QString &out, QString &err);
