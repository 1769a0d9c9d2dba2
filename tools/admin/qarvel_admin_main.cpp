// qarvel-admin: sets up and administers the program folder it sits in.
#include "AdminCommands.h"

#include <OwnerOnlyFiles.h>

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

int main(int argc, char *argv[])
{
    MakeNewFilesOwnerOnly();
    QCoreApplication app(argc, argv);
    QString out;
    QString err;
    const int code = RunAdminCommand(QCoreApplication::arguments().mid(1), out, err);
    std::fputs(out.toLocal8Bit().constData(), stdout);
    std::fputs(err.toLocal8Bit().constData(), stderr);
    return code;
}
