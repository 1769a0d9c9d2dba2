// Build-time generator of the users database and the protocol template of
// the program folder: qarvel_core_templates <output folder>.
#include "DefaultProtocols.h"

#include <AppError.h>
#include <UsersDatabase.h>
#include <cProtocolItems.h>

#include <DicomData.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The exit code is 2 for wrong usage, 1 for any AppError thrown in the try block, and 0 on
    // success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: qarvel_core_templates <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    try {
        dicom::InitialiseDicomToolkit();
        if (!out.mkpath(QStringLiteral(".")))
            throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Cannot create %1").arg(out.path()));

        const QString users = out.filePath(QStringLiteral("users.mdb"));
        // The database file and its -wal and -shm companions are removed first, so the template is
        // built from nothing and not on top of an earlier run's files.
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(users + suffix);
        CreateUsersDatabaseTemplate(users);

        cProtocolItems protocols;
        AddDefaultProtocols(protocols);
        const QString protocolFile = out.filePath(QStringLiteral("protocols.xml"));
        // The old file is removed so that the existence check below passes only if this run wrote
        // the file.
        QFile::remove(protocolFile);
        protocols.SaveProtocolsToFile(protocolFile);
        if (!QFile::exists(protocolFile))
            throw AppError(ErrorNumber::FileIo, QStringLiteral("Cannot write %1").arg(protocolFile));
    } catch (const AppError &e) {
        std::fprintf(stderr, "qarvel_core_templates: %s\n", qPrintable(e.description()));
        return 1;
    }
    return 0;
}
