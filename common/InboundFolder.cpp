/*
 * Reads the inbound folder from qarvel.ini in the program folder, falling back to its temp/
 * subfolder, and adds a trailing '/' unless the setting is empty.
 */
#include "InboundFolder.h"

#include "IniFile.h"
#include "ProgramFolder.h"

QString InboundFolderSetting()
{
    QString folder = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("Inbound"),
                                   ProgramFolder() + QStringLiteral("temp/"),
                                   ProgramFolder() + QStringLiteral("qarvel.ini"));
    if (!folder.isEmpty() && !folder.endsWith('/'))
        folder += '/';
    return folder;
}
