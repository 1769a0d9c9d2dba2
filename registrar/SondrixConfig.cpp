#include "SondrixConfig.h"

#include "AppError.h"
#include "ErrorLog.h"
#include "InboundFolder.h"
#include "IniFile.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString withSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    return folder;
}

QString iniFile()
{
    return ProgramFolder() + QStringLiteral("qarvel.ini");
}

// Creates one folder level; its parent must exist.
void createFolder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return;
    if (!QDir().mkdir(folder))
        throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Path not found: cannot create %1").arg(folder));
}

} // namespace

bool Load_Config(SondrixConfig &config)
{
    bool usable = false;
    RunLogged(QStringLiteral("Load_Config"), [&] {
        const QString file = iniFile();
        const QString store = ReadIniString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), QString(), file);
        config.inboundPath = InboundFolderSetting();
        // Folders are joined with a separator even when the setting lacks its
        // trailing one, so "failed" stays below the inbound folder.
        config.failedPath = config.inboundPath + QStringLiteral("failed/");
        createFolder(config.inboundPath);
        createFolder(config.failedPath);
        // Without a store the relative "images/" would be the program
        // folder's own (its icons): nothing is filed until one is set.
        if (store.trimmed().isEmpty() || QDir::isRelativePath(store))
            throw AppError(ErrorNumber::PathNotFound,
                           QStringLiteral("No image store is configured (img_store_dir of %1 is \"%2\"); nothing is "
                                          "filed until a user logs in to the workstation")
                               .arg(file, store));
        const QString storeFolder = withSlash(store);
        config.databasePath = storeFolder + QStringLiteral("qarveldat.mdb");
        config.imageStorePath = storeFolder + QStringLiteral("images/");
        usable = QFileInfo(config.imageStorePath).isDir();
    });
    return usable;
}
