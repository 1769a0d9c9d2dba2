// Writes the study database template (the empty schema with its one tblUpdate
// row) to the path given on the command line.
#include "AppError.h"
#include "StudyDatabase.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <database_default.mdb>\n", argv[0]);
        return 2;
    }
    try {
        StudyDatabase::WriteTemplate(QString::fromLocal8Bit(argv[1]));
    } catch (const AppError &error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.description()));
        return 1;
    }
    return 0;
}
