/*
 * Returns the program folder, ending in '/': the test override if one is set, else the
 * application's directory, or the working directory when no QCoreApplication exists yet.
 */
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>

namespace {
QString &overrideFolder()
{
    static QString folder;
    return folder;
}

QString withSlash(QString folder)
{
    if (!folder.endsWith('/'))
        folder += '/';
    return folder;
}
}

QString ProgramFolder()
{
    if (!overrideFolder().isEmpty())
        return overrideFolder();
    if (QCoreApplication::instance())
        return withSlash(QCoreApplication::applicationDirPath());
    return withSlash(QDir::currentPath());
}

void SetProgramFolderForTesting(const QString &folder)
{
    // An empty folder clears the override; otherwise "/tmp/a/../b" is stored as "/tmp/b/".
    overrideFolder() = folder.isEmpty() ? QString() : withSlash(QDir::cleanPath(folder));
}
